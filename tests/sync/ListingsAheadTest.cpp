// The listings read ahead of a walk: each one is the folder's own, whether it
// was read ahead, was under way or was read by the walk itself, whatever the
// order the walk takes them in; folders asked for twice, never asked for or
// never taken lose nothing and hold nothing up.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "sync/ListingsAhead.h"

namespace {

std::set<std::wstring> namesOf(const Listing& listing) {
    std::set<std::wstring> names;
    for (const ListedEntry& entry : listing.entries) {
        names.insert(entry.name + (isFolderEntry(entry) ? L"\\" : L""));
    }
    return names;
}

TEST(ListingsAhead, EachListingIsTheFoldersOwnInWhateverOrderTheWalkTakesThem) {
    TempFolder root(L"ahead");
    std::vector<String> folders;
    for (int i = 0; i < 90; ++i) {
        std::wstring folder = root / (L"folder" + std::to_wstring(i));
        makeFolder(folder);
        // Folder 20, first in the queue and taken first, is large: the walk
        // finds it under way.
        int files = i == 20 ? 500 : i % 7;
        for (int file = 0; file < files; ++file) writeBytes(folder + L"\\file" + std::to_wstring(file), "x");
        if (i % 10 == 0) makeFolder(folder + L"\\sub");
        folders.push_back(String((folder + L"\\").c_str()));
    }
    folders.push_back(String((root / L"missing\\").c_str()));  // cannot be listed

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ListingsAhead* ahead = startListingsAhead();
        ASSERT_NE(nullptr, ahead);
        // Behind, then in front, then some of them again in front.
        listAhead(ahead, std::vector<String>(folders.begin(), folders.begin() + 50), false);
        listAhead(ahead, std::vector<String>(folders.begin() + 50, folders.end() - 10), true);
        listAhead(ahead, std::vector<String>(folders.begin() + 20, folders.begin() + 30), true);
        // The last ten never asked for; every third taken twice; the
        // walk's order not the one asked for; a tenth never taken.
        for (size_t step = 0; step <= folders.size(); ++step) {
            size_t i = step == 0 ? 20 : (step * 37 + round * 11) % folders.size();
            if (i % 10 == 3) continue;
            Listing direct = listFolder(folders[i]);
            for (int take = 0; take < (i % 3 == 0 ? 2 : 1); ++take) {
                Listing taken = takeListing(ahead, folders[i]);
                SCOPED_TRACE(narrow(folders[i].orEmpty()));
                EXPECT_EQ(direct.listed, taken.listed);
                EXPECT_EQ(direct.error, taken.error);
                EXPECT_EQ(namesOf(direct), namesOf(taken));
            }
        }
        stopListingsAhead(ahead);
    }
}

}  // namespace
