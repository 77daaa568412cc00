// The one folder listing every walk uses: what it hands out is what a find of
// the folder's entries gives (names, attributes, sizes, times, reparse tags),
// however many blocks the folder takes, with a find's errors; and a folder
// being listed stays the user's to rename or remove.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include <windows.h>

#include "base/FolderListing.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

typedef std::tuple<DWORD, DWORD, DWORD, uint64_t, DWORD> Facts;  // attributes, size high/low, write time, tag

Facts factsOf(const WIN32_FIND_DATAW& entry) {
    uint64_t written = (static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                       entry.ftLastWriteTime.dwLowDateTime;
    return Facts(entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow, written, reparseTagOf(entry));
}

std::map<std::wstring, Facts> byFind(const std::wstring& folder) {
    std::map<std::wstring, Facts> entries;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((L"\\\\?\\" + folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        entries[entry.cFileName] = factsOf(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return entries;
}

std::map<std::wstring, Facts> byListing(const std::wstring& folder, size_t& handedOut) {
    std::map<std::wstring, Facts> entries;
    handedOut = 0;
    FolderListing listing;
    if (!openListing(listing, String(folder.c_str()))) return entries;
    do {
        entries[listing.entry.cFileName] = factsOf(listing.entry);
        ++handedOut;
    } while (nextListingEntry(listing));
    closeListing(listing);
    return entries;
}

DWORD listingError(const std::wstring& path) {
    FolderListing listing;
    if (openListing(listing, String(path.c_str()))) {
        closeListing(listing);
        return 0;
    }
    return listing.error;
}

}  // namespace

// Many blocks' worth of entries, long names, folders, a read-only file, an
// empty file, a link: every one handed out once, as a find gives it.
TEST(FolderListing, HandsOutWhatAFindGivesAcrossManyBlocks) {
    TempFolder root(L"listing");
    const std::wstring folder = root / L"many";
    makeFolder(folder);
    for (int i = 0; i < 3000; ++i) {
        writeBytes(folder + L"\\file number " + std::to_wstring(i) + L".txt", std::string(i % 50, 'x'));
    }
    for (int i = 0; i < 40; ++i) makeFolder(folder + L"\\sub " + std::to_wstring(i));
    writeBytes(folder + L"\\" + std::wstring(240, L'n') + L".dat", "long name");
    writeBytes(folder + L"\\empty", "");
    writeBytes(folder + L"\\kept.txt", "read-only");
    SetFileAttributesW((folder + L"\\kept.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    setLastWriteTime(folder + L"\\empty", 130000000000000000ULL);
    makeFolder(root / L"elsewhere");
    LinkMade link = makeFolderLink(folder, L"link", L"..\\elsewhere");

    size_t handedOut = 0;
    std::map<std::wstring, Facts> listed = byListing(folder, handedOut);
    std::map<std::wstring, Facts> found = byFind(folder);
    EXPECT_EQ(handedOut, listed.size()) << "an entry was handed out twice";
    EXPECT_EQ(3000u + 40u + 3u + 2u + (link == NoLink ? 0u : 1u), found.size());
    EXPECT_TRUE(listed == found) << listed.size() << " listed, " << found.size() << " found";
    if (link != NoLink) removeFolderLinkForTests(link, folder, L"link");
    SetFileAttributesW((folder + L"\\kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

DWORD findError(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((L"\\\\?\\" + path + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return GetLastError();
    FindClose(find);
    return 0;
}

// The walks tell a missing folder (nothing to compare) from one that cannot
// be read (nothing below it deleted) by these errors.
TEST(FolderListing, FailsAsAFindOfTheEntriesFails) {
    TempFolder root(L"listing");
    writeBytes(root / L"file.txt", "a file");
    makeFolder(root / L"empty");
    for (const wchar_t* name : {L"missing", L"missing\\deeper", L"file.txt", L"empty"}) {
        SCOPED_TRACE(narrow(name));
        EXPECT_EQ(findError(root / name), listingError(root / name));
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), listingError(root / L"missing"));
    EXPECT_NE(0u, listingError(root / L"file.txt"));
    EXPECT_EQ(0u, listingError(root / L"empty"));  // its dot entries
}

// A drive root has no dot entries, as a find shows it.
TEST(FolderListing, ADriveRootListsNoDotEntries) {
    size_t handedOut = 0;
    std::map<std::wstring, Facts> listed = byListing(L"C:\\", handedOut);
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(0u, listed.count(L"."));
    EXPECT_EQ(0u, listed.count(L".."));
}

// While the program lists a folder, the user may still rename it and remove
// it: the listing must never make a user's own change fail.
TEST(FolderListing, AFolderBeingListedCanBeRenamedAndRemoved) {
    TempFolder root(L"listing");
    makeFolder(root / L"busy");
    writeBytes(root / L"busy\\a.txt", "a");
    FolderListing listing;
    ASSERT_TRUE(openListing(listing, String((root / L"busy").c_str())));
    EXPECT_TRUE(MoveFileW((root / L"busy").c_str(), (root / L"renamed").c_str())) << GetLastError();
    EXPECT_TRUE(DeleteFileW((root / L"renamed\\a.txt").c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryW((root / L"renamed").c_str())) << GetLastError();
    closeListing(listing);
    EXPECT_FALSE(folderExists(root / L"renamed"));
    EXPECT_FALSE(folderExists(root / L"busy"));
}

//--- what counts as a link

// Crafted entries: only name surrogates (symbolic links, junctions, mount
// points) and tagless reparse points (Wine's view of a Linux link) are links;
// cloud placeholders and deduplicated files are files and folders like any other.
TEST(LinkReparse, OnlyNameSurrogatesAndTaglessReparsePointsAreLinks) {
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY;
    const DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        DWORD attributes;
        DWORD tag;
        bool link;
    } cases[] = {
        {"symbolic link to a folder", folder | reparse, IO_REPARSE_TAG_SYMLINK, true},
        {"symbolic link to a file", FILE_ATTRIBUTE_ARCHIVE | reparse, IO_REPARSE_TAG_SYMLINK, true},
        {"junction", folder | reparse, IO_REPARSE_TAG_MOUNT_POINT, true},
        {"tagless (Wine's Linux link)", folder | reparse, 0, true},
        {"cloud placeholder folder", folder | reparse, 0x9000601A /* IO_REPARSE_TAG_CLOUD_6 */, false},
        {"cloud placeholder file", FILE_ATTRIBUTE_ARCHIVE | reparse, 0x9000001A /* IO_REPARSE_TAG_CLOUD */, false},
        {"deduplicated file", FILE_ATTRIBUTE_ARCHIVE | reparse, 0x80000013 /* IO_REPARSE_TAG_DEDUP */, false},
        {"plain folder with a stray tag", folder, IO_REPARSE_TAG_SYMLINK, false},
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, false},
        {"unreadable attributes", INVALID_FILE_ATTRIBUTES, IO_REPARSE_TAG_SYMLINK, false},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW entry = {};
        entry.dwFileAttributes = c.attributes;
        entry.dwReserved0 = c.tag;
        EXPECT_EQ(c.link, isLinkReparse(c.attributes, c.tag)) << c.what;
        if (c.attributes != INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(c.link, isLinkEntry(entry)) << c.what;
        }
    }
}
