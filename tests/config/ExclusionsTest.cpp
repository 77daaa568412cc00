// banlist.ban and the exclusion test: path entries, folder entries that match
// anywhere in the path, extensions, and a list that is missing or locked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "config/ConfigTexts.h"
#include "config/Exclusions.h"
#include "base/StateFlags.h"

namespace {

using Lines = std::vector<std::wstring>;

// Checks how the lines of the ban list become two lists and how isExcluded answers from them. A
// test writes the configuration and usually banlist.ban, runs the load, and then looks at the
// shared state it leaves: excludedNames, excludedExtensions and the enforceExclusions flag. The
// files must be in place before load(), which fills the lists. The entries helper copies a
// StringList into a vector, so that content and order are compared in one step.
Lines entries(StringList& list) {
    Lines lines;
    for (uint32_t i = 0; i < list.count(); ++i) lines.push_back(list.get(i).orEmpty());
    return lines;
}

struct Exclusions : ConfigFixture {
    // Loads banlist.ban (written as `text`) through the configuration load.
    void loadBanlist(const std::string& bytes) {
        writeConfig(L"exclude=yes\r\n");
        writeBytes(beside(L"banlist.ban"), bytes);
        ASSERT_TRUE(load());
    }
    // FF FE marks the file as UTF-16 little-endian. The std::string overload writes its bytes
    // unchanged, which lets a test choose another encoding.
    void loadBanlist(const std::wstring& text) { loadBanlist("\xFF\xFE" + utf16Bytes(text)); }
    bool excluded(const std::wstring& path) { return isExcluded(String(path.c_str())); }
};

TEST_F(Exclusions, PathsFoldersAndExtensions) {
    std::wstring data = folder->path + L"\\data";
    makeFolder(data + L"\\tmp\\x");
    writeBytes(data + L"\\tmp\\x\\y.doc", "y");
    // The ext line divides the list: the two lines before it become names, and .bak after it
    // becomes an extension.
    loadBanlist(data + L"\\secret.txt\r\n" + data + L"\\tmp\\\r\next\r\n.bak\r\n");
    EXPECT_EQ((Lines{data + L"\\secret.txt", data + L"\\tmp\\"}), entries(excludedNames));
    EXPECT_EQ((Lines{L".bak"}), entries(excludedExtensions));

    std::wstring upper = data;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(excluded(upper + L"\\Secret.TXT"));       // path entry, letter case ignored
    EXPECT_TRUE(excluded(data + L"\\tmp\\x\\y.doc"));     // inside a folder entry
    EXPECT_TRUE(excluded(L"C:\\other\\a.BAK"));           // extension
    EXPECT_FALSE(excluded(data + L"\\tmp"));              // an existing folder never is
    EXPECT_FALSE(excluded(data + L"\\tmp\\x"));
    EXPECT_FALSE(excluded(data + L"\\secret.txt.old"));
    EXPECT_TRUE(excluded(data + L"\\tmp\\gone.txt"));     // no longer on disk: matched by name

    enforceExclusions = false;
    EXPECT_FALSE(excluded(data + L"\\secret.txt"));
}

TEST_F(Exclusions, FolderEntriesMatchAnywhereWithTheRestartRule) {
    loadBanlist(std::wstring(L"tmp\\\r\nab\\\r\n"));
    EXPECT_TRUE(excluded(L"C:\\work\\tmp\\a.txt"));
    EXPECT_TRUE(excluded(L"C:\\worktmp\\a.txt"));
    EXPECT_TRUE(excluded(L"C:\\work\\TMP"));  // the path is taken with a final backslash
    EXPECT_FALSE(excluded(L"C:\\aab\\x.txt"));
    EXPECT_TRUE(excluded(L"C:\\b\\ab\\x.txt"));
}

TEST_F(Exclusions, ExtensionRules) {
    loadBanlist(std::wstring(L"ext\r\n.\r\n.dir\r\nEXT\r\n.TMP\r\n"));
    EXPECT_TRUE(excludedNames.count() == 0);
    EXPECT_EQ((Lines{L".", L".dir", L".TMP"}), entries(excludedExtensions));  // later ext skipped
    EXPECT_TRUE(excluded(L"C:\\x\\readme"));         // no extension compares as "."
    EXPECT_FALSE(excluded(L"C:\\old.dir\\readme"));  // its extension is dir\readme
    EXPECT_TRUE(excluded(L"C:\\x\\a.tmp"));
    EXPECT_FALSE(excluded(L"C:\\x\\a.tmp2"));
}

TEST_F(Exclusions, EmptyLinesAreEntriesThatMatchNothing) {
    // Two empty lines stand before ext and one after it, hence two empty names and one empty
    // extension; the final line end adds no further entry.
    loadBanlist(std::wstring(L"\r\n\r\next\r\n\r\n"));
    EXPECT_EQ((Lines{L"", L""}), entries(excludedNames));
    EXPECT_EQ((Lines{L""}), entries(excludedExtensions));
    EXPECT_FALSE(excluded(L""));
    EXPECT_FALSE(excluded(L"C:\\x\\a.txt"));
}

TEST_F(Exclusions, Utf8ListWithLineFeedsOnly) {
    loadBanlist(utf8Bytes(L"C:\\Fotos \u00e9t\u00e9\\\next\n.\u00e9\n"));
    // Only the case of the accented letters and the ASCII ones differs, so case must be ignored
    // beyond ASCII too.
    EXPECT_TRUE(excluded(L"C:\\FOTOS \u00c9T\u00c9\\a.txt"));
    EXPECT_TRUE(excluded(L"C:\\x\\a.\u00e9"));
}

TEST_F(Exclusions, MissingListTurnsTheTestOff) {
    writeConfig(L"exclude=yes\r\n");
    ASSERT_TRUE(load());
    EXPECT_EQ((Lines{kOpeningBanlist, beside(L"banlist.ban"), kBanlistNotFound}),
              linesFrom(logged(), kOpeningBanlist, 3));
    EXPECT_FALSE(enforceExclusions);
}

TEST_F(Exclusions, LockedListKeepsTheTestOnWithEmptyLists) {
    writeConfig(L"exclude=yes\r\n");
    writeUtf16File(beside(L"banlist.ban"), L"ext\r\n.txt\r\n");
    // The lock must be held during load(), so the locker is a named object that lives to the end
    // of the test.
    FileLocker locker(beside(L"banlist.ban"));
    ASSERT_TRUE(load());
    EXPECT_EQ((Lines{kOpeningBanlist, beside(L"banlist.ban"), kBanlistOpenError}),
              linesFrom(logged(), kOpeningBanlist, 3));
    EXPECT_TRUE(enforceExclusions);
    EXPECT_EQ(0u, excludedExtensions.count());
    EXPECT_FALSE(excluded(L"C:\\a.txt"));
}

TEST_F(Exclusions, NotReadUnlessExcludeIsYes) {
    writeConfig(L"exclude=no\r\n");
    // The list would exclude .txt, so the last expectation fails if it is read despite exclude=no.
    writeUtf16File(beside(L"banlist.ban"), L"ext\r\n.txt\r\n");
    ASSERT_TRUE(load());
    EXPECT_FALSE(contains(logged(), kOpeningBanlist));
    EXPECT_EQ(0u, excludedExtensions.count());
    EXPECT_FALSE(excluded(L"C:\\a.txt"));
}

}  // namespace
