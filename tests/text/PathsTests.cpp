// Path forms and pieces: what the file operations, the folder checks and the
// mirroring code build their paths from.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "text/Paths.h"

namespace {

// Checks the path functions table by table: a test lists inputs with the results wanted, calls the
// function on each row and names the failing row in its message. Tables of one input and one
// result share PathCase; those needing more columns declare a Case of their own. The tests share
// no state, so their order is free. Refusal has several forms here: some functions return
// kErrorText as if it were a path, uncRoot returns an empty optional, and toLongPath returns
// false.
struct PathCase {
    const wchar_t* path;
    const wchar_t* expected;
};

// With std::wstring on both sides, EXPECT_EQ compares the characters rather than two pointers.
std::wstring textOf(const String& s) { return s.orEmpty(); }

TEST(LongPath, DriveUncAndRefused) {
    // A drive path gets the prefix put in front, while a UNC path gives up its two leading
    // backslashes for the UNC form. Anything relative, or rooted without a drive, yields
    // kErrorText.
    const PathCase cases[] = {
        {L"C:\\x", L"\\\\?\\C:\\x"},
        {L"C:\\data\\a.txt", L"\\\\?\\C:\\data\\a.txt"},
        {L"\\\\srv\\sh\\x", L"\\\\?\\UNC\\srv\\sh\\x"},
        {L"\\\\server\\share\\a.txt", L"\\\\?\\UNC\\server\\share\\a.txt"},
        {L"x\\y", kErrorText},
        {L"\\x", kErrorText},
        {L"", kErrorText},
        {L"a\\\\b", kErrorText},  // two backslashes, but not at the start
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(longPath(c.path))) << c.path;
    // Null is refused with the same text as the empty path.
    EXPECT_EQ(std::wstring(kErrorText), textOf(longPath(nullptr)));
}

TEST(PathPieces, ParentFolder) {
    const PathCase cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a"}, {L"C:\\", L"C:"}, {L"b.txt", L""}, {L"C:\\a\\", L"C:\\a"}, {L"", L""},
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(parentFolder(String(c.path)))) << c.path;
}

TEST(PathPieces, FileName) {
    const PathCase cases[] = {
        {L"C:\\a\\b.txt", L"b.txt"}, {L"C:\\a\\b\\", L"b"}, {L"b.txt", L""},
        {L"C:\\a\\\\", L""},         {L"C:\\", L""},        {L"", L""},
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(fileName(String(c.path)))) << c.path;
}

TEST(PathPieces, Extension) {
    // The last dot of the whole path decides, not that of the last component: C:\my.dir\file
    // yields dir\file. A result may therefore contain a backslash.
    const PathCase cases[] = {
        {L"C:\\a\\b.txt", L"txt"}, {L"C:\\my.dir\\file", L"dir\\file"}, {L"C:\\a\\file", L""},
        {L"C:\\a\\file.", L""},    {L"a.tar.gz", L"gz"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(extension(String(c.path)))) << c.path;
}

TEST(PathPieces, FromFourthChar) {
    // A path of three characters or fewer leaves nothing, and that is an empty text, not
    // kErrorText.
    const PathCase cases[] = {{L"C:\\data\\sub", L"data\\sub"}, {L"C:\\", L""}, {L"C:", L""}, {L"C:\\d", L"d"}};
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(fromFourthChar(String(c.path)))) << c.path;
}

TEST(PathPieces, AfterUncRoot) {
    // The backslash after the share decides: with it and nothing behind, the result is empty;
    // without it, kErrorText.
    const PathCase cases[] = {
        {L"\\\\srv\\share\\a\\b", L"a\\b"}, {L"\\\\srv\\share\\dir", L"dir"},
        {L"\\\\srv\\share\\", L""},         {L"\\\\srv\\share", kErrorText}, {L"", kErrorText},
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(afterUncRoot(String(c.path)))) << c.path;
}

TEST(PathPieces, UncRoot) {
    // The cut falls at the fourth backslash, or at the last one when there are fewer. So
    // \\srv\share, having three, loses its share and yields \\srv, and C:\a yields C:.
    const PathCase cases[] = {
        {L"\\\\srv\\share\\a\\b", L"\\\\srv\\share"}, {L"\\\\srv\\share\\dir", L"\\\\srv\\share"},
        {L"\\\\srv\\share", L"\\\\srv"},              {L"C:\\a", L"C:"},
    };
    for (const PathCase& c : cases) {
        std::optional<String> root = uncRoot(c.path);
        // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(root) << c.path;
        EXPECT_EQ(std::wstring(c.expected), textOf(*root)) << c.path;
    }
    // Without a backslash there is nowhere to cut; in \name nothing stands before the only one.
    // Both are refused.
    EXPECT_FALSE(uncRoot(L"name"));
    EXPECT_FALSE(uncRoot(L"\\name"));
    EXPECT_FALSE(uncRoot(nullptr));
}

TEST(PathPieces, FolderStructureSuffix) {
    // Yields the part below the drive or share. A bare share root gives an empty text here,
    // although afterUncRoot answers kErrorText for the same path.
    const PathCase cases[] = {
        {L"C:\\data\\photos", L"data\\photos"}, {L"\\\\server\\share\\docs", L"docs"},
        {L"D:\\", L""},                         {L"D:", L""},
        {L"\\\\server\\share", L""},  // a share root, like a drive root
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(folderStructureSuffix(String(c.path)))) << c.path;
}

TEST(PathForms, PlainFormTakesTheLongPrefixOff) {
    // UNC counts as part of the prefix only when a backslash follows it: \\?\UNCLE\x loses just
    // its first four characters. Paths without a prefix come back unchanged.
    const PathCase cases[] = {
        {L"\\\\?\\C:\\data\\a.txt", L"C:\\data\\a.txt"},
        {L"\\\\?\\UNC\\srv\\share\\a", L"\\\\srv\\share\\a"},
        {L"\\\\.\\C:\\data", L"C:\\data"},                // the device form
        {L"\\\\?\\unc\\srv\\share", L"\\\\srv\\share"},  // UNC in any letter case
        {L"\\\\?\\UNCLE\\x", L"UNCLE\\x"},
        {L"C:\\data", L"C:\\data"},
        {L"\\\\srv\\share", L"\\\\srv\\share"},
        {L"", L""},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(std::wstring(c.expected), textOf(plainForm(c.path))) << c.path;
        // And back: the long form of a full path is the one the file system had.
        if (wcsncmp(c.path, L"\\\\?\\C:", 6) == 0 || wcsncmp(c.path, L"\\\\?\\UNC\\", 8) == 0) {
            String longForm;
            ASSERT_TRUE(toLongPath(plainForm(c.path).orEmpty(), longForm)) << c.path;
            EXPECT_EQ(std::wstring(c.path), textOf(longForm));
        }
    }
    String longForm;
    // Refusal shows in the return value here, not as kErrorText in the result.
    EXPECT_FALSE(toLongPath(L"relative\\a", longForm));
    EXPECT_FALSE(toLongPath(nullptr, longForm));
}

// Both forms drop every trailing backslash; only the one for full paths keeps
// a drive root's own (C: alone names the drive's current folder).
TEST(PathForms, TrailingBackslashesGoAndADriveRootKeepsItsOwnOnlyWhenAsked) {
    struct Case {
        const wchar_t* path;
        const wchar_t* without;
        const wchar_t* keepingRoot;
    } const cases[] = {
        {L"C:\\data\\", L"C:\\data", L"C:\\data"},
        {L"C:\\data\\\\\\", L"C:\\data", L"C:\\data"},
        {L"C:\\data", L"C:\\data", L"C:\\data"},
        {L"C:\\", L"C:", L"C:\\"},
        {L"C:\\\\", L"C:", L"C:\\"},
        {L"\\\\srv\\share\\", L"\\\\srv\\share", L"\\\\srv\\share"},
        {L"sub\\folder\\", L"sub\\folder", L"sub\\folder"},
        {L"\\", L"", L"\\"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::wstring(c.without), textOf(withoutTrailingBackslash(String(c.path)))) << c.path;
        EXPECT_EQ(std::wstring(c.keepingRoot), textOf(withoutTrailingBackslashKeepingRoot(String(c.path)))) << c.path;
    }
}

// Whole components, letter case ignored; doubled and trailing backslashes
// count for nothing, leading ones must agree.
TEST(PathInFolder, WholeComponentsLetterCaseIgnored) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        int depth;
    } const cases[] = {
        {L"C:\\data", L"C:\\data", 0},
        {L"C:\\Data\\", L"c:\\DATA", 0},
        {L"C:\\data\\a.txt", L"C:\\data", 1},
        {L"C:\\data\\a\\b\\c.txt", L"C:\\DATA\\", 3},
        {L"C:\\data\\\\a\\b", L"C:\\data", 2},
        {L"C:\\data\\a", L"C:\\data\\\\", 1},
        {L"C:\\data\\a", L"C:\\", 2},
        {L"C:\\", L"C:", 0},
        {L"C:\\data2\\a", L"C:\\data", -1},
        {L"C:\\dat", L"C:\\data", -1},
        {L"C:\\data", L"C:\\data\\a", -1},
        {L"D:\\data\\a", L"C:\\data", -1},
        {L"\\\\srv\\share\\docs\\a", L"\\\\SRV\\Share", 2},
        {L"\\\\srv\\share2", L"\\\\srv\\share", -1},
        {L"\\\\?\\C:\\data\\a", L"\\\\?\\c:\\data", 1},
        {L"\\\\srv\\share\\a", L"srv\\share", -1},    // a UNC path is in no relative folder
        {L"srv\\share\\a", L"\\\\srv\\share", -1},
        {L"\\data\\a", L"data", -1},
        {L"docs\\sub", L"docs", 1},                   // relative folders
        {L"docs\\sub", L"", 2},                       // the empty folder holds every relative path
        {L"", L"", 0},
        {L"", L"docs", -1},
        {L"\xC4pfel\\x", L"\xE4PFEL", 1},             // by the user's language rules
        {L"\xC4pfel\\x", L"APFEL", -1},
    };
    for (const Case& c : cases) {
        // The row number, from 0, comes from the address of c, so the loop has to bind by
        // reference; a copy would not lie within the array.
        SCOPED_TRACE(std::string("path ") + std::to_string(&c - cases));
        EXPECT_EQ(c.depth, depthInFolder(c.path, c.folder));
        // Both predicates must agree with the depth; they part only at 0, where the path is the
        // folder itself.
        EXPECT_EQ(c.depth >= 0, isAtOrBelow(String(c.path), String(c.folder)));
        EXPECT_EQ(c.depth > 0, isBelow(String(c.path), String(c.folder)));
    }
    // Null acts like the empty path in the table: outside C:\data, yet at depth 0 in an empty
    // folder.
    EXPECT_EQ(-1, depthInFolder(nullptr, L"C:\\data"));
    EXPECT_EQ(0, depthInFolder(nullptr, nullptr));
}

}  // namespace
