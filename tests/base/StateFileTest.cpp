// The program's own state file (held.txt): its lines come back as written,
// in UTF-16 with its mark, whatever the characters; no lines removes it; a
// write that cannot replace the file leaves the old version whole and no
// temporary file beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "base/StateFile.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::wstring> texts(const std::vector<String>& lines) {
    std::vector<std::wstring> out;
    for (const String& line : lines) out.push_back(line.orEmpty());
    return out;
}

std::vector<String> strings(const std::vector<std::wstring>& lines) {
    std::vector<String> out;
    for (const std::wstring& line : lines) out.push_back(String(line.c_str()));
    return out;
}

TEST(StateFile, LinesComeBackAsWrittenAndNoLinesRemoveTheFile) {
    TempFolder folder(L"statefile");
    String path((folder / L"held.txt").c_str());
    std::vector<String> read;
    DWORD error = 1;
    EXPECT_TRUE(readStateFile(path, read, error));  // missing: no lines, no error
    EXPECT_EQ(0u, error);
    EXPECT_TRUE(read.empty());

    std::vector<std::wstring> lines = {L"3*C:\\Données*D:\\Mirror\\Données\\a*C:\\Données\\a",
                                       L"1*C:\\\x65E5\x672C*D:\\Mirror\\\x65E5\x672C\\b*C:\\\x65E5\x672C\\b"};
    ASSERT_EQ(0u, writeStateFile(path, strings(lines)));
    std::wstring raw = readUtf16File(path.orEmpty());
    EXPECT_EQ(std::wstring(1, wchar_t(0xFEFF)) + lines[0] + L"\r\n" + lines[1] + L"\r\n", raw);
    EXPECT_FALSE(fileExists(folder / L"held.txt.new"));
    ASSERT_TRUE(readStateFile(path, read, error));
    EXPECT_EQ(lines, texts(read));

    // Written by hand: without a mark, LF only, blank lines.
    writeUtf16File(path.orEmpty(), L"a\n\nb\r\n", false);
    ASSERT_TRUE(readStateFile(path, read, error));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), texts(read));

    EXPECT_EQ(0u, writeStateFile(path, {}));
    EXPECT_FALSE(fileExists(path.orEmpty()));
    EXPECT_EQ(0u, writeStateFile(path, {}));  // nothing to remove
}

// Another program holds the file: the new version cannot take its place, the
// old one stays as it was, and the temporary file is gone.
TEST(StateFile, AWriteThatCannotReplaceTheFileLeavesTheOldOne) {
    TempFolder folder(L"statefile");
    String path((folder / L"held.txt").c_str());
    ASSERT_EQ(0u, writeStateFile(path, strings({L"old"})));
    {
        FileLocker locker(path.orEmpty());
        EXPECT_NE(0u, writeStateFile(path, strings({L"new"})));
    }
    EXPECT_FALSE(fileExists(folder / L"held.txt.new"));
    std::vector<String> read;
    DWORD error = 0;
    ASSERT_TRUE(readStateFile(path, read, error));
    EXPECT_EQ((std::vector<std::wstring>{L"old"}), texts(read));
}

}  // namespace
