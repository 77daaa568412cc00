// Configurations that cannot be used, loaded from config.ini and checked as
// the start-up does: each gives its line and its box, the program must end,
// and nothing has been created, copied or deleted anywhere in the case's
// folder (the sources, the target's parent and the exe's folder). "$$error$$"
// appears in no line, no box and no name.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/ConfigurationChecks.h"
#include "config/FolderChecks.h"
#include "config/Settings.h"
#include "support/LinkSupport.h"

namespace {

using Lines = std::vector<std::wstring>;

// Every item below `root` with its size, links not followed.
void listInto(const std::wstring& root, const std::wstring& relative, std::map<std::wstring, uint64_t>& items) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + root + relative + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring rel = relative + L"\\" + name;
        items[rel] = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) listInto(root, rel, items);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::map<std::wstring, uint64_t> listing(const std::wstring& root) {
    std::map<std::wstring, uint64_t> items;
    listInto(root, L"", items);
    return items;
}

std::wstring shortName(const std::wstring& path) {
    wchar_t buffer[1024] = {};
    DWORD length = GetShortPathNameW(path.c_str(), buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

struct ConfigurationChecks : ConfigFixture {
    // Lays out `root` (beside the exe) with src1 holding a file and dst, as a
    // user's installation would be.
    std::wstring root;
    void SetUp() override {
        ConfigFixture::SetUp();
        root = folder->path;
        makeFolder(root + L"\\src1");
        writeBytes(root + L"\\src1\\a.txt", "a");
        makeFolder(root + L"\\dst");
    }

    // Loads and checks; expects exactly `box`, the same text logged as an
    // error, the program's end, and the folder as it was.
    void expectRefused(const std::wstring& box) {
        std::map<std::wstring, uint64_t> before = listing(root);
        BoxSeriesAnswerer boxes(L"Message");
        bool loaded = load();
        bool accepted = loaded && checkFolders();
        Lines texts = boxes.join();
        EXPECT_TRUE(loaded);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(Lines{box}, texts);
        Lines lines = logged();
        EXPECT_TRUE(contains(lines, box));
        EXPECT_FALSE(contains(lines, kLookingForTarget));  // stopped before the target checks
        EXPECT_TRUE(before == listing(root)) << "something was created or deleted";
        for (const std::wstring& line : lines) EXPECT_EQ(std::wstring::npos, line.find(L"$$error$$"));
        for (const std::wstring& text : texts) EXPECT_EQ(std::wstring::npos, text.find(L"$$error$$"));
    }

    void writeSettings(const std::wstring& sources, const std::wstring& dest, const std::wstring& more = L"") {
        writeConfig(L"source=" + sources + L"\r\ndest=" + dest + L"\r\nsync=yes\r\n" + more);
    }
};

TEST_F(ConfigurationChecks, TheTemplateOnItsSecondStartIsRefused) {
    EXPECT_FALSE(load());  // the first start writes the template and runs unconfigured
    ASSERT_TRUE(fileExists(beside(L"config.ini")));
    resetConfigurationState();
    clearLog();
    expectRefused(kTargetNotSet);
}

struct RefusalCase {
    const char* name;
    std::wstring text;  // config.ini; {root} stands for the case's folder
    std::wstring box;
};

std::wstring withRoot(std::wstring text, const std::wstring& root) {
    for (size_t at; (at = text.find(L"{root}")) != std::wstring::npos;) text.replace(at, 6, root);
    return text;
}

TEST_F(ConfigurationChecks, UnusableFolderPathsAreRefusedWithTheirOwnMessage) {
    std::wstring longName(1100, L'x');
    const RefusalCase cases[] = {
        {"an empty file", L"", kTargetNotSet},
        {"no dest line", L"source={root}\\src1\r\n", kTargetNotSet},
        {"dest= with blanks only", L"source={root}\\src1\r\ndest=   \r\n", kTargetNotSet},
        {"a relative dest", L"source={root}\\src1\r\ndest=relmirror\r\n",
         std::wstring(kTargetNamed) + L"relmirror" + kTargetNotFull},
        {"a dest without its drive's backslash", L"dest=C:mirror\r\n",
         std::wstring(kTargetNamed) + L"C:mirror" + kTargetNotFull},
        {"a blank before the dest", L"dest= {root}\\dst\r\n",
         std::wstring(kTargetNamed) + L" {root}\\dst" + kTargetNotFull},
        {"a dest no folder can be named", L"dest={root}\\dst?\r\n",
         std::wstring(kTargetNamed) + L"{root}\\dst?" + kNotUsable},
        {"a dest too long", L"dest={root}\\" + longName + L"\r\n",
         std::wstring(kTargetNamed) + L"{root}\\" + longName + kPathTooLong},
        {"a relative source", L"source={root}\\src1;docs\r\ndest={root}\\dst\r\n",
         std::wstring(kSourceNamed) + L"docs" + kSourceNotFull},
        {"an empty source between two", L"source={root}\\src1;;{root}\\src2\r\ndest={root}\\dst\r\n",
         kSourceEmpty},
        {"a source no folder can be named", L"source={root}\\src1|x\r\ndest={root}\\dst\r\n",
         std::wstring(kSourceNamed) + L"{root}\\src1|x" + kNotUsable},
        {"the target is refused before the sources", L"source=docs\r\ndest=relmirror\r\n",
         std::wstring(kTargetNamed) + L"relmirror" + kTargetNotFull},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        clearLog();
        writeConfig(withRoot(c.text, root));
        expectRefused(withRoot(c.box, root));
    }
}

TEST_F(ConfigurationChecks, MoreThanAHundredSourcesAreRefusedBeforeAnyFolderIsMade) {
    std::wstring sources;
    for (int i = 0; i < 101; ++i) sources += root + L"\\src1\\s" + std::to_wstring(i) + L";";
    writeSettings(sources, root + L"\\new target", L"keepdirname=yes\r\n");
    expectRefused(kTooManySourceFolders);
    EXPECT_FALSE(folderExists(root + L"\\new target"));
}

TEST_F(ConfigurationChecks, AHundredSourcesAreAccepted) {
    std::wstring sources;
    for (int i = 0; i < 100; ++i) sources += L"D:\\elsewhere\\s" + std::to_wstring(i) + L";";
    writeSettings(sources, root + L"\\dst");
    ASSERT_TRUE(load());
    BoxSeriesAnswerer boxes(L"Message");
    EXPECT_TRUE(configurationAccepted());
    EXPECT_TRUE(boxes.join().empty());
}

struct OverlapCase {
    const char* name;
    std::function<void(const std::wstring& root)> layOut;  // folders the case needs
    std::wstring text;
    std::wstring refusedSource;  // as the box names it
};

// Every source against the target folder and every target root, with folder
// names kept and not.
TEST_F(ConfigurationChecks, SourcesThatOverlapAnyTargetAreRefused) {
    // The target root of {root}\src1 with kept folder names: dst\<{root} without its drive>\src1.
    std::wstring keptRoot = root + L"\\dst" + root.substr(2) + L"\\src1";
    auto none = [](const std::wstring&) {};
    const OverlapCase cases[] = {
        {"a second source inside the first one's target root (folder names kept)",
         [&](const std::wstring&) {
             makeFolder(keptRoot + L"\\inner");
             writeBytes(keptRoot + L"\\inner\\own.txt", "its own file");
         },
         L"source={root}\\src1;" + keptRoot + L"\\inner\r\ndest={root}\\dst\r\nkeepdirname=yes\r\n",
         keptRoot + L"\\inner"},
        {"a source inside the target folder, beside every target root", none,
         L"source={root}\\src1;{root}\\dst\\other\r\ndest={root}\\dst\r\nkeepdirname=yes\r\n",
         L"{root}\\dst\\other"},
        {"a source inside the target (names not kept)", none,
         L"source={root}\\src1;{root}\\dst\\sub\r\ndest={root}\\dst\r\nkeepdirname=no\r\n", L"{root}\\dst\\sub"},
        {"a source holding the target", none, L"source={root}\r\ndest={root}\\dst\r\n", L"{root}"},
        {"the target itself as a source", none, L"source={root}\\src1;{root}\\DST\\\r\ndest={root}\\dst\r\n",
         L"{root}\\DST"},
        {"the target inside a source", none, L"source={root}\\src1\r\ndest={root}\\src1\\mirror\r\n",
         L"{root}\\src1"},
        {"a drive root as the target: the kept target root is the source itself", none,
         L"source={root}\\src1\r\ndest=" + root.substr(0, 3) + L"\r\nkeepdirname=yes\r\n", L"{root}\\src1"},
        {"written in other forms", none, L"source={root}/src1/./x/..;\r\ndest={root}\\src1\\mirror. \r\n",
         L"{root}\\src1"},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        clearLog();
        c.layOut(root);
        writeConfig(withRoot(c.text, root) + L"sync=yes\r\n");
        expectRefused(kOverlapBefore + withRoot(c.refusedSource, root) + kOverlapAfter);
    }
    EXPECT_EQ("its own file", readBytes(keptRoot + L"\\inner\\own.txt"));
}

// Spellings whose texts do not overlap, for the same folders.
TEST_F(ConfigurationChecks, OverlapsHiddenByOtherSpellingsAreRefused) {
    makeFolder(root + L"\\Source Folder With A Long Name\\docs");
    std::wstring source = root + L"\\Source Folder With A Long Name";
    std::wstring shortForm = shortName(source);
    int compared = 0;
    if (!shortForm.empty() && shortForm != source) {
        SCOPED_TRACE("the target inside the source, by its 8.3 name");
        ++compared;
        writeSettings(source, shortForm + L"\\mirror");
        expectRefused(kOverlapBefore + source + kOverlapAfter);
        resetConfigurationState();
        clearLog();
    }
    // A link in the target folder to the source's own parent: the kept
    // target root of the source is then the source itself.
    std::wstring where = root + L"\\dst" + root.substr(2, root.rfind(L'\\') - 2);
    makeFolder(where);
    LinkMade link = makeFolderLink(where, root.substr(root.rfind(L'\\') + 1), L"..\\..");  // to {root}
    if (link != NoLink) {
        SCOPED_TRACE("a kept target root that leads back into the source through a link");
        ++compared;
        writeSettings(source + L"\\docs", root + L"\\dst", L"keepdirname=yes\r\n");
        expectRefused(kOverlapBefore + source + L"\\docs" + kOverlapAfter);
        removeFolderLinkForTests(link, where, root.substr(root.rfind(L'\\') + 1));
    }
    EXPECT_GE(compared, 1);
}

TEST_F(ConfigurationChecks, FoldersApartAreAccepted) {
    makeFolder(root + L"\\src1 copy");
    writeSettings(root + L"\\src1;" + root + L"\\src1 copy;", root + L"\\dst", L"keepdirname=yes\r\n");
    ASSERT_TRUE(load());
    BoxSeriesAnswerer boxes(L"Message");
    EXPECT_TRUE(configurationAccepted());
    EXPECT_TRUE(boxes.join().empty());
}

// A source inside another, or one folder twice (written alike, in another
// letter case, with a trailing backslash, by its 8.3 name), would be mirrored
// twice over. Folders side by side, whose names only begin alike, are not.
TEST_F(ConfigurationChecks, SourcesThatOverlapEachOtherAreRefused) {
    std::wstring data = root + L"\\Data Folder With A Long Name";
    makeFolder(data + L"\\Docs");
    makeFolder(data + L" 2");
    struct Case {
        const char* name;
        std::wstring sources;
        std::wstring one, another;  // as the box names them
    };
    std::vector<Case> cases = {
        {"one inside the other", data + L";" + data + L"\\Docs", data, data + L"\\Docs"},
        {"the inner one first", data + L"\\Docs;" + root + L"\\src1;" + data, data + L"\\Docs", data},
        {"one folder twice", data + L";" + data, data, data},
        {"in another letter case", root + L"\\src1;" + data + L";" + root + L"\\SRC1\\", root + L"\\src1",
         root + L"\\SRC1"},
        {"not there yet, inside one that is", data + L";" + data + L"\\new\\deeper", data, data + L"\\new\\deeper"},
    };
    std::wstring shortForm = shortName(data);
    if (!shortForm.empty() && shortForm != data) {
        cases.push_back({"by its 8.3 name", data + L"\\Docs;" + shortForm, data + L"\\Docs", shortForm});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        clearLog();
        writeSettings(c.sources, root + L"\\dst");
        expectRefused(kSourcesOverlapBefore + c.one + kSourcesOverlapAnd + c.another + kOverlapAfter);
    }
    resetConfigurationState();
    writeSettings(data + L";" + data + L" 2;" + root + L"\\src1", root + L"\\dst", L"keepdirname=yes\r\n");
    ASSERT_TRUE(load());
    BoxSeriesAnswerer boxes(L"Message");
    EXPECT_TRUE(configurationAccepted());
    EXPECT_TRUE(boxes.join().empty());
}

// The numbers of the newer keys are read without wrapping and refused above
// their ranges, before anything is made; their ends are accepted, and so is
// a number below 0, which has always meant the setting off.
TEST_F(ConfigurationChecks, NumbersPastTheirRangeAreRefused) {
    auto box = [](const wchar_t* key, const wchar_t* highest, const wchar_t* unit) {
        return kNumberOutOfRangeBefore + std::wstring(key) + kNumberOutOfRangeMiddle + highest + unit +
               kNumberOutOfRangeAfter;
    };
    std::wstring days = box(kKeyArchivedays, L"36500", kDaysSuffix);
    std::wstring items = box(kKeyDeletelimit, L"1000000000", kItemsSuffix);
    std::wstring minutes = box(kKeyVerify, L"525600", kMinutesSuffix);
    const RefusalCase cases[] = {
        {"archivedays past 32 bits (once 1 day)", L"archivedays=4294967297\r\n", days},
        {"archivedays past its range", L"archivedays=36501\r\n", days},
        {"deletelimit past 31 bits (once no limit)", L"deletelimit=2147483648\r\n", items},
        {"deletelimit past its range", L"deletelimit=1000000001\r\n", items},
        {"verify past 32 bits (once 1 minute)", L"verify=4294967297\r\n", minutes},
        {"verify past its range", L"verify=525601\r\n", minutes},
        {"the last line of a key counts", L"verify=5\r\nverify=99999999999999999999\r\n", minutes},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        clearLog();
        writeSettings(root + L"\\src1", root + L"\\dst", c.text);
        expectRefused(c.box);
    }
    resetConfigurationState();
    clearLog();
    writeSettings(root + L"\\src1", root + L"\\dst",
                  L"archivedays=36500\r\ndeletelimit=1000000000\r\nverify=525600\r\ndellog=4294967297\r\n");
    ASSERT_TRUE(load());
    BoxSeriesAnswerer boxes(L"Message");
    EXPECT_TRUE(configurationAccepted());
    EXPECT_TRUE(boxes.join().empty());
    Lines lines = logged();
    EXPECT_EQ((Lines{kLabelArchivedays, L"36500 days", kLabelDeletelimit, L"1000000000 items", kLabelVerify,
                     L"525600 minutes"}),
              linesFrom(lines, kLabelArchivedays, 6));
    // dellog keeps its reading and never wraps: past what it holds, the largest it holds.
    EXPECT_EQ((Lines{kLabelDellog, L"2147483647 KB"}), linesFrom(lines, kLabelDellog, 2));
    EXPECT_EQ(2147483647, settings.deleteLogAtKB);
    for (const wchar_t* zero : {L"archivedays=0\r\ndeletelimit=0\r\nverify=0\r\n",
                                L"archivedays=ever\r\ndeletelimit=no limit\r\nverify=no\r\n",
                                L"archivedays=-1\r\ndeletelimit=-99999999999\r\nverify=-5\r\n"}) {
        resetConfigurationState();
        writeSettings(root + L"\\src1", root + L"\\dst", zero);
        ASSERT_TRUE(load());
        EXPECT_TRUE(configurationAccepted());
    }
}

// A folder path wholly in double quotes, as Explorer's "Copy as path" gives
// it, is the path without them: used, echoed and checked so.
TEST_F(ConfigurationChecks, PathsInDoubleQuotesAreTakenWithoutThem) {
    writeConfig(L"source=\"" + root + L"\\src1\";\"" + root + L"\\src1 copy\\\" \r\ndest=\"" + root +
                L"\\dst\"\r\narchive=\"" + root + L"\\old\"\r\n");
    ASSERT_TRUE(load());
    EXPECT_EQ((Lines{kLabelSource, root + L"\\src1", root + L"\\src1 copy", kLabelDest, root + L"\\dst"}),
              linesFrom(logged(), kLabelSource, 5));
    EXPECT_EQ(root + L"\\dst", settings.targetFolder.orEmpty());
    EXPECT_EQ(root + L"\\old", settings.archiveFolder.orEmpty());
    BoxSeriesAnswerer boxes(L"Message");
    EXPECT_TRUE(configurationAccepted());
    EXPECT_TRUE(boxes.join().empty());
}

TEST_F(ConfigurationChecks, PathsAreNormalisedOnceReadAndEchoedSo) {
    writeConfig(L"source=" + root + L"/src1/.;" + root + L"\\x\\..\\src1 copy. \r\ndest=" + root +
                L"\\dst \r\n");
    ASSERT_TRUE(load());
    Lines lines = logged();
    EXPECT_EQ((Lines{kLabelSource, root + L"\\src1", root + L"\\src1 copy", kLabelDest, root + L"\\dst"}),
              linesFrom(lines, kLabelSource, 5));
    EXPECT_EQ(root + L"\\dst", settings.targetFolder.orEmpty());
}

}  // namespace
