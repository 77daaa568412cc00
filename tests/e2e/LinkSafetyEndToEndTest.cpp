// The started program and links: links in the target (to a folder and to a
// file beside the target) are never a way out, and a link in a source (to a
// folder beside it) is mirrored as the folder it shows, while one to the root
// of the file system is not entered. Live deletes of a
// linked folder and of the files seen through it, and a synchronization with
// its deletions, leave the folders the links point to byte for byte as they
// were.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/FolderSnapshot.h"
#include "e2e/Installation.h"
#include "mirror/MirrorTexts.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"
#include "sync/SyncTexts.h"

namespace {

struct Made {
    std::wstring where, link;
    LinkMade made;
};

TEST(LinkSafetyEndToEnd, LinksInTheTreesNeverLeadDeletesOrCopiesOut) {
    Installation app(L"e2e-links");
    app.writeConfig();
    std::wstring outside = app / L"outside";  // beside the target and the source
    std::wstring elsewhere = app / L"elsewhere";
    makeFolder(outside + L"\\inner");
    makeFolder(elsewhere);
    makeFolder(app.source() + L"\\docs");
    writeBytes(outside + L"\\a.txt", "a outside");
    writeBytes(outside + L"\\keep.txt", "keep");
    writeBytes(outside + L"\\inner\\deep.txt", "deep");
    writeBytes(elsewhere + L"\\private.txt", "private");
    FolderSnapshot outsideBefore = snapshotOf(outside);
    FolderSnapshot elsewhereBefore = snapshotOf(elsewhere);

    // The source's docs\ is mirrored by a link to outside\ in the target.
    writeBytes(app.source() + L"\\docs\\a.txt", "a");
    writeBytes(app.source() + L"\\own.txt", "own");
    std::vector<Made> links;
    auto link = [&](const std::wstring& where, const std::wstring& name, const std::wstring& to, bool folder) {
        LinkMade made = folder ? makeFolderLink(where, name, to) : makeFileLink(where, name, to);
        if (made != NoLink) links.push_back({where, name, made});
        return made != NoLink;
    };
    bool made = link(app.target, L"docs", L"..\\outside", true) &&
                link(app.target, L"stale link.txt", L"..\\outside\\keep.txt", false) &&
                link(app.source(), L"linked source", L"..\\elsewhere", true);
    struct Cleanup {
        std::vector<Made>& links;
        ~Cleanup() {
            for (const Made& m : links) removeLinkForTests(m.made, m.where, m.link);
        }
    } cleanup{links};
    if (!made) GTEST_SKIP() << "no links on this system";

    ASSERT_TRUE(app.start());
    // The user deletes docs\ in the source: a delete per file, then the folder.
    removeTreeForTests(app.source() + L"\\docs");
    std::wstring throughLink = app.target + L"\\docs\\a.txt";
    EXPECT_TRUE(app.waitForLine(std::wstring(kFileErrorStart) + throughLink + kNotDeletedEnd));
    if (links.front().made == LinuxLink) {
        // No Win32 call removes a Linux link itself: it stays, and the log says so.
        EXPECT_TRUE(app.waitForLine(std::wstring(kFileErrorStart) + app.target + L"\\docs" + kNotDeletedEnd));
    }
    // Then a synchronization: its deletions meet both target links.
    ASSERT_TRUE(app.startSync());
    ASSERT_TRUE(app.waitForSyncEnd());
    writeBytes(app.source() + L"\\after.txt", "after");
    EXPECT_TRUE(waitFor([&] { return readBytes(app.target + L"\\after.txt") == "after"; }, 15000));
    ASSERT_TRUE(app.close());

    EXPECT_TRUE(snapshotOf(outside) == outsideBefore) << "outside\\ was changed";
    EXPECT_TRUE(snapshotOf(elsewhere) == elsewhereBefore) << "elsewhere\\ was changed";
    // The source's link is mirrored as the folder it shows.
    EXPECT_TRUE(folderExists(app.target + L"\\linked source"));
    EXPECT_EQ("private", readBytes(app.target + L"\\linked source\\private.txt"));
    EXPECT_EQ("own", readBytes(app.target + L"\\own.txt"));
}

// A source holding a link to the root of the file system (C:\\ on Windows; /
// under Wine, the whole Linux file system with the Wine prefix, and so the
// source and the target, in it): the launch synchronization copies nothing
// below it, says so in one line, and ends; a link beside it to a folder
// outside every configured place is mirrored as the folder it shows.
TEST(LinkSafetyEndToEnd, ALinkToTheRootIsNotEnteredWhileALinkBesideItIsMirrored) {
    Installation app(L"e2e-root-link");
    app.writeConfig(L"sync=yes");
    std::wstring outside = app / L"outside";
    makeFolder(outside);
    writeBytes(outside + L"\\shown.txt", "shown");
    writeBytes(app.source() + L"\\own.txt", "own");
    std::wstring rootLink = app.source() + L"\\root";
    std::vector<Made> links;
    struct Cleanup {
        std::vector<Made>& links;
        ~Cleanup() {
            for (const Made& m : links) removeLinkForTests(m.made, m.where, m.link);
        }
    } cleanup{links};
    if (CreateSymbolicLinkW(rootLink.c_str(), app.root.substr(0, 3).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) &&
        isFolderLink(rootLink)) {
        links.push_back({app.source(), L"root", WindowsLink});
    } else if (runLinux(L"/bin/ln -s / root", app.source()) &&
               waitFor([&] { return isFolderLink(rootLink); }, 10000)) {
        links.push_back({app.source(), L"root", LinuxLink});
    }
    LinkMade sibling = makeFolderLink(app.source(), L"sibling", L"..\\outside");
    if (sibling != NoLink) links.push_back({app.source(), L"sibling", sibling});
    if (links.size() != 2) GTEST_SKIP() << "no folder links on this system";

    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForSyncEnd(60000));
    ASSERT_TRUE(app.close());
    EXPECT_EQ("own", readBytes(app.target + L"\\own.txt"));
    EXPECT_EQ("shown", readBytes(app.target + L"\\sibling\\shown.txt"));
    ASSERT_TRUE(folderExists(app.target + L"\\root"));
    EXPECT_EQ("", treeDifferences(std::vector<std::wstring>{}, app.target + L"\\root")) << "copied from the root";
    Lines log = app.logFileLines();
    std::wstring said = std::wstring(kLinkedFolderBefore) + rootLink + kLinkedFolderPlaceAfter;
    EXPECT_EQ(1, static_cast<int>(std::count(log.begin(), log.end(), said)));
}

}  // namespace
