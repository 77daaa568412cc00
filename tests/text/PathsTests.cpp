// Path forms and pieces: what the file operations, the folder checks and the
// mirroring code build their paths from.
#include <gtest/gtest.h>

#include <string>

#include "text/Paths.h"

namespace {

struct PathCase {
    const wchar_t* path;
    const wchar_t* expected;
};

std::wstring textOf(const String& s) { return s.orEmpty(); }

TEST(LongPath, DriveUncAndRefused) {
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
    const PathCase cases[] = {
        {L"C:\\a\\b.txt", L"txt"}, {L"C:\\my.dir\\file", L"dir\\file"}, {L"C:\\a\\file", L""},
        {L"C:\\a\\file.", L""},    {L"a.tar.gz", L"gz"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(extension(String(c.path)))) << c.path;
}

TEST(PathPieces, FromFourthChar) {
    const PathCase cases[] = {{L"C:\\data\\sub", L"data\\sub"}, {L"C:\\", L""}, {L"C:", L""}, {L"C:\\d", L"d"}};
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(fromFourthChar(String(c.path)))) << c.path;
}

TEST(PathPieces, AfterUncRoot) {
    const PathCase cases[] = {
        {L"\\\\srv\\share\\a\\b", L"a\\b"}, {L"\\\\srv\\share\\dir", L"dir"},
        {L"\\\\srv\\share\\", L""},         {L"\\\\srv\\share", kErrorText}, {L"", kErrorText},
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(afterUncRoot(String(c.path)))) << c.path;
}

TEST(PathPieces, UncRoot) {
    const PathCase cases[] = {
        {L"\\\\srv\\share\\a\\b", L"\\\\srv\\share"}, {L"\\\\srv\\share\\dir", L"\\\\srv\\share"},
        {L"\\\\srv\\share", L"\\\\srv"},              {L"C:\\a", L"C:"},
    };
    for (const PathCase& c : cases) {
        std::optional<String> root = uncRoot(c.path);
        ASSERT_TRUE(root) << c.path;
        EXPECT_EQ(std::wstring(c.expected), textOf(*root)) << c.path;
    }
    EXPECT_FALSE(uncRoot(L"name"));
    EXPECT_FALSE(uncRoot(L"\\name"));
    EXPECT_FALSE(uncRoot(nullptr));
}

TEST(PathPieces, FolderStructureSuffix) {
    const PathCase cases[] = {
        {L"C:\\data\\photos", L"data\\photos"}, {L"\\\\server\\share\\docs", L"docs"},
        {L"D:\\", L""},                         {L"D:", L""},
        {L"\\\\server\\share", L""},  // a share root, like a drive root
    };
    for (const PathCase& c : cases) EXPECT_EQ(std::wstring(c.expected), textOf(folderStructureSuffix(String(c.path)))) << c.path;
}

}  // namespace
