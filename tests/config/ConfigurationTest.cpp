// Loading config.ini beside the exe: the template for a missing file, the
// echo of every setting in its order, the key and value rules, and the flags.
#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "base/Archive.h"
#include "base/HeldDeletions.h"
#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/NearestKey.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/StateFlags.h"

namespace {

using Lines = std::vector<std::wstring>;

// Copies the list out so that one comparison covers number, order and content; an empty folder
// keeps its place as an empty text.
Lines sourceFolders() {
    Lines folders;
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        folders.push_back(settings.sourceFolders.get(i).orEmpty());
    }
    return folders;
}

using Configuration = ConfigFixture;

// The template's empty deletelimit and archivedays stand for their defaults;
// the archive stays off.
TEST_F(Configuration, MissingFileIsCreatedAsTemplateThatSetsNothingButTheDefaults) {
    // False means that nothing was loaded: the template has been written, but its settings are not
    // applied in this run.
    EXPECT_FALSE(load());
    EXPECT_EQ((Lines{kOpeningConfig, beside(L"config.ini"), kNoConfigFound, kPleaseFillConfig}),
              logged());
    // FEFF at the front becomes the bytes FF FE, the UTF-16LE mark. The escape ends before
    // "source" because s is no hexadecimal digit.
    std::wstring expected = L"\xFEFFsource=\r\ndest=\r\nlog=\r\ninfo=\r\nstartup=\r\ndummy=\r\n"
                            L"dellog=\r\nkeepdirname=\r\nsync=\r\nsyncdel=\r\nexclude=\r\n"
                            L"archive=\r\narchivedays=\r\ndeletelimit=\r\nverify=\r\n";
    // Compared as bytes, so the mark, the CR LF line ends and the order of the keys all count.
    EXPECT_EQ(utf16Bytes(expected), readBytes(beside(L"config.ini")));
    // This flag is on after the reset. Reading the template turns it off, as the second load below
    // shows, so its being on proves that the first load did not read the file.
    EXPECT_TRUE(keepFolderNames);  // nothing applied

    clearLog();
    // The same file is now found and read, with no reset in between, as on a second start of the
    // program.
    ASSERT_TRUE(load());
    EXPECT_EQ(0u, settings.sourceFolders.count());
    EXPECT_STREQ(L"", settings.targetFolder.orEmpty());
    EXPECT_EQ(0, settings.deleteLogAtKB);
    EXPECT_FALSE(logToFile || simulation || keepFolderNames || syncAtStart || skipDeleteSync ||
                 enforceExclusions || balloonTips);
    EXPECT_STREQ(L"", settings.archiveFolder.orEmpty());
    EXPECT_EQ(30, settings.archiveDays);
    // An empty deletelimit line gives 1000, whereas a file without the line gives 0, no limit (see
    // TheFileIsReadOverTheDefaults). archivedays and verify have the same default in both cases.
    EXPECT_EQ(1000, settings.deleteLimit);
    EXPECT_EQ(60, settings.verifyMinutes);
}

TEST_F(Configuration, EchoesEverySettingWithItsLabelInOrder) {
    // The keys stand in a different order from the echo expected below, so the echo cannot simply
    // be following the file. The four keys from archive to verify are left out and must be echoed
    // with their defaults.
    writeConfig(
        L"exclude=no\r\nsyncdel=no\r\nsync=yes\r\nkeepdirname=yes\r\ndellog=500\r\n"
        L"dummy=no\r\nstartup=no\r\ninfo=no\r\nlog=no\r\ndest=D:\\mirror\r\nsource=C:\\a;C:\\b;\r\n");
    ASSERT_TRUE(load());
    Lines expected = {kOpeningConfig, beside(L"config.ini"), kConfigurationHeader,
                      kLabelSource, L"C:\\a", L"C:\\b",
                      kLabelDest, L"D:\\mirror",
                      kLabelLog, L"no",
                      kLabelDummy, L"no",
                      kLabelKeepdirname, L"yes",
                      kLabelSync, L"yes",
                      kLabelSyncdel, L"no",
                      kLabelExclude, L"no",
                      kLabelInfo, L"no",
                      kLabelDellog, L"500 KB",
                      kLabelStartup, L"no",
                      kLabelArchive, L"",
                      kLabelArchivedays, L"30 days",
                      kLabelDeletelimit, kNoLimit,
                      kLabelVerify, L"60 minutes",
                      kLabelTimeTolerance, L"exactly (file system unknown)"};
    // The whole log is compared, so an extra, missing or displaced line fails as well.
    EXPECT_EQ(expected, logged());
}

// verify: minutes, 60 when absent or empty, off with 0 or "no".
TEST_F(Configuration, VerifyTakesMinutesWithItsDefaultAndItsWaysOff) {
    struct Case {
        const wchar_t* line;
        int32_t minutes;
        const wchar_t* echo;
    };
    const Case cases[] = {{L"", 60, L"60 minutes"},       {L"verify=\r\n", 60, L"60 minutes"},
                          {L"verify=15\r\n", 15, L"15 minutes"}, {L"verify=0\r\n", 0, L"no"},
                          {L"verify=no\r\n", 0, L"no"},         {L"VERIFY=NO\r\n", 0, L"no"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.line));
        // The search below stops at the first verify label, which would be the one of an earlier
        // row if the list were not emptied. The settings need no reset here, as each load starts
        // from the defaults.
        clearLog();
        writeConfig(std::wstring(L"source=C:\\a\r\n") + c.line);
        ASSERT_TRUE(load());
        EXPECT_EQ(c.minutes, settings.verifyMinutes);
        Lines lines = logged();
        auto label = std::find(lines.begin(), lines.end(), std::wstring(kLabelVerify));
        // Asserted before label + 1 is read, since the value is the line right after its label.
        ASSERT_TRUE(label != lines.end() && label + 1 != lines.end());
        EXPECT_EQ(c.echo, *(label + 1));
    }
}

TEST_F(Configuration, AbsentKeysEchoEmptyLines) {
    writeConfig(L"source=C:\\a\r\n");
    ASSERT_TRUE(load());
    Lines lines = logged();
    // A setting kept as text echoes an empty line when its key is absent, not "no"; dellog is a
    // number and echoes its 0 with the unit.
    EXPECT_EQ((Lines{kLabelDest, L"", kLabelLog, L""}), linesFrom(lines, kLabelDest, 4));
    EXPECT_EQ((Lines{kLabelDellog, L"0 KB", kLabelStartup, L""}), linesFrom(lines, kLabelDellog, 4));
}

// What one config.ini must give. The text kept for log and the flag made from it are expected
// separately, because they can differ: "yess" is kept whole, yet leaves the flag off.
struct ParseCase {
    const char* name;
    std::wstring text;
    Lines sources;
    std::wstring target;
    std::wstring logValue;
    bool logOn;
    int32_t dellog;
};

TEST_F(Configuration, KeysAndValuesFollowTheLineRules) {
    // A key counts anywhere in a line, so "dellog=500" also holds "log=" and must still set only
    // dellog. A line sets one key: with dest and source both in it, source is taken and dest stays
    // empty. For log, "yess" with four characters is kept whole and is off, while "yesterday" is
    // cut to "yes" and is on.
    const ParseCase cases[] = {
        {"final semicolon allowed", L"source=C:\\a;C:\\b;\r\ndest=D:\\mirror\r\n",
         {L"C:\\a", L"C:\\b"}, L"D:\\mirror", L"", false, 0},
        {"no final semicolon", L"source=C:\\a;C:\\b\r\n", {L"C:\\a", L"C:\\b"}, L"", L"", false, 0},
        {"source lines add up, the last dest wins",
         L"source=C:\\a\r\ndest=D:\\one\r\nsource=C:\\b\r\ndest=D:\\two\r\n",
         {L"C:\\a", L"C:\\b"}, L"D:\\two", L"", false, 0},
        {"two semicolons give an empty folder", L"source=C:\\a;;C:\\b\r\n",
         {L"C:\\a", L"", L"C:\\b"}, L"", L"", false, 0},
        {"letter case of the key ignored", L"SOURCE=C:\\a\r\nDeSt=D:\\m\r\n", {L"C:\\a"}, L"D:\\m",
         L"", false, 0},
        {"the key may stand anywhere", L"x_source=C:\\a\r\n", {L"C:\\a"}, L"", L"", false, 0},
        {"source is tried before dest", L"dest=D:\\m source=C:\\a\r\n", {L"C:\\a"}, L"", L"",
         false, 0},
        {"dest stops at a semicolon", L"dest=D:\\m;rest\r\n", {}, L"D:\\m", L"", false, 0},
        {"an empty dest keeps the earlier one", L"dest=D:\\m\r\ndest=\r\n", {}, L"D:\\m", L"",
         false, 0},
        {"a blank belongs to the value", L"dest= D:\\m \r\n", {}, L" D:\\m ", L"", false, 0},
        {"dellog is no log line", L"dellog=500\r\n", {}, L"", L"", false, 500},
        {"dellog with a unit gives 0", L"dellog=7\r\ndellog=500 KB\r\n", {}, L"", L"", false, 0},
        {"an empty dellog gives 0", L"dellog=7\r\ndellog=\r\n", {}, L"", L"", false, 0},
        {"negative dellog", L"dellog=-3\r\n", {}, L"", L"", false, -3},
        {"Yes is on", L"log=Yes\r\n", {}, L"", L"Yes", true, 0},
        {"no is off", L"log=no\r\n", {}, L"", L"no", false, 0},
        {"y is off", L"log=y\r\n", {}, L"", L"y", false, 0},
        {"four characters are kept whole", L"log=yess\r\n", {}, L"", L"yess", false, 0},
        {"a longer value keeps three", L"log=yes please\r\n", {}, L"", L"yes", true, 0},
        {"yesterday is on", L"log=yesterday\r\n", {}, L"", L"yes", true, 0},
        {"a blank before yes is off", L"log= yes\r\n", {}, L"", L" yes", false, 0},
        {"a key without an equals sign sets nothing", L"source C:\\a\r\nlog yes\r\n", {}, L"", L"",
         false, 0},
        {"no comment syntax", L"#log=yes\r\n", {}, L"", L"yes", true, 0},
        {"last line without CR LF", L"log=no\r\nlog=yes", {}, L"", L"yes", true, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the reset state, so a value left by the row before cannot make it
        // pass.
        resetConfigurationState();
        writeConfig(c.text);
        ASSERT_TRUE(load());
        EXPECT_EQ(c.sources, sourceFolders());
        EXPECT_EQ(c.target, settings.targetFolder.orEmpty());
        EXPECT_EQ(c.logValue, settings.logValue);
        EXPECT_EQ(c.logOn, logToFile.load());
        EXPECT_EQ(c.dellog, settings.deleteLogAtKB);
    }
}

struct EncodingCase {
    const char* name;
    // The file's exact content, mark included; the zero bytes of UTF-16 text are kept, as
    // std::string goes by its length.
    std::string bytes;
};

// The same settings from every encoding a user's editor may save.
TEST_F(Configuration, EveryEncodingGivesTheSameSettings) {
    const std::wstring text =
        L"source=C:\\Fotos \u00e9t\u00e9;C:\\\u65e5\u8a18\r\ndest=D:\\M\u00fcller\r\nlog=yes\r\n";
    std::wstring lineFeedsOnly = text;
    // Each pass removes the CR of the first CR LF left, so the loop ends when only single LFs
    // remain.
    for (size_t at; (at = lineFeedsOnly.find(L"\r\n")) != std::wstring::npos;) {
        lineFeedsOnly.erase(at, 1);
    }
    // The rows without a mark can be told apart only by their content, and must still give the
    // same folders and the same flag.
    const EncodingCase cases[] = {
        {"UTF-16 with mark", "\xFF\xFE" + utf16Bytes(text)},
        {"UTF-16 without mark", utf16Bytes(text)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8Bytes(text)},
        {"UTF-8 without mark", utf8Bytes(text)},
        {"UTF-8 with LF only", utf8Bytes(lineFeedsOnly)},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        writeBytes(beside(L"config.ini"), c.bytes);
        ASSERT_TRUE(load());
        EXPECT_EQ((Lines{L"C:\\Fotos \u00e9t\u00e9", L"C:\\\u65e5\u8a18"}), sourceFolders());
        EXPECT_STREQ(L"D:\\M\u00fcller", settings.targetFolder.orEmpty());
        EXPECT_TRUE(logToFile);
    }
}

struct FlagCase {
    const char* name;
    std::wstring text;
    // The expected flags, in the order the checks below take them. Their initialisers are
    // positional, so a new flag must go into every row at the same place.
    bool log, dummy, keep, sync, syncdel, exclude, info;
};

TEST_F(Configuration, EachYesNoSettingSetsItsFlag) {
    // The last row matters for keep: the flag is on after the reset, so an empty file must
    // actively turn it off. The other flags must be off there too.
    const FlagCase cases[] = {
        {"all yes",
         L"log=yes\r\ndummy=YES\r\nkeepdirname=Yes\r\nsync=yes\r\nsyncdel=yes\r\nexclude=yes\r\n"
         L"info=yes\r\n",
         true, true, true, true, true, true, true},
        {"all no", L"log=no\r\ndummy=no\r\nkeepdirname=no\r\nsync=no\r\nsyncdel=no\r\n"
                   L"exclude=no\r\ninfo=no\r\n",
         false, false, false, false, false, false, false},
        {"empty file: folder names are not kept either", L"", false, false, false, false, false,
         false, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        // Set by hand so that its clearing can be seen: only the row with dummy=yes may turn it
        // off.
        workingIconShown = true;
        writeConfig(c.text);
        // The list of names to exclude is there in every row, so the rows without exclude=yes show
        // that the file alone does not turn the exclusions on.
        writeUtf16File(beside(L"banlist.ban"), L"C:\\x\r\n");
        ASSERT_TRUE(load());
        EXPECT_EQ(c.log, logToFile.load());
        EXPECT_EQ(c.dummy, simulation.load());
        EXPECT_EQ(!c.dummy, workingIconShown.load());  // cleared for the simulation icon
        EXPECT_EQ(c.keep, keepFolderNames.load());
        EXPECT_EQ(c.sync, syncAtStart.load());
        EXPECT_EQ(c.syncdel, skipDeleteSync.load());
        EXPECT_EQ(c.exclude, enforceExclusions.load());
        EXPECT_EQ(c.info, balloonTips.load());
    }
}

// The log file's outlet turns on right after its own two lines, so the log
// queue starts with the line after them.
TEST_F(Configuration, LinesAfterTheLogSettingAreQueuedForTheFile) {
    writeConfig(L"log=yes\r\ndellog=2\r\n");
    ASSERT_TRUE(load());
    // Takes the queued text as one string, in which every line has its timestamp, two blanks, the
    // text and CR LF.
    std::optional<String> queued = logQueue().takeAll();
    ASSERT_TRUE(queued.has_value());
    std::wstring text = queued->orEmpty();
    // log=yes itself is echoed before the outlet turns on, so its label reaches the list but never
    // the queue.
    EXPECT_EQ(std::wstring::npos, text.find(kLabelLog));
    // The first two blanks end the timestamp of the first queued line; its text starts two
    // characters further on.
    size_t first = text.find(L"  ");
    ASSERT_NE(std::wstring::npos, first);
    // The length takes in the CR LF, so the first line must be exactly the dummy label and not
    // merely begin with it.
    EXPECT_EQ(std::wstring(kLabelDummy) + L"\r\n", text.substr(first + 2, wcslen(kLabelDummy) + 2));
    // dellog is echoed after log whatever their order in the file, so its value must be in the
    // queue.
    EXPECT_NE(std::wstring::npos, text.find(L"  2 KB\r\n"));
}

// config.ini is read over the defaults, not over what was read before: a
// setting without its line has its default, also on the ground (the archive
// and the deletion limit).
TEST_F(Configuration, TheFileIsReadOverTheDefaults) {
    writeConfig(L"source=C:\\a;C:\\b\r\ndest=" + beside(L"target") + L"\r\ndellog=5\r\narchive=" +
                beside(L"archive") + L"\r\narchivedays=7\r\ndeletelimit=10\r\nverify=5\r\nsync=yes\r\n");
    ASSERT_TRUE(load());
    // Asserted first, so that the checks after the second load prove that something was turned off
    // and not that it had never been on.
    ASSERT_TRUE(archiveOn());
    ASSERT_TRUE(deleteLimitOn());

    // Loaded with no reset in between: whatever the first file set has to be undone by load()
    // itself.
    writeConfig(L"source=C:\\c\r\n");
    ASSERT_TRUE(load());
    // Source lines add up within one file but not from one load to the next: C:\a and C:\b are
    // gone.
    EXPECT_EQ(Lines{L"C:\\c"}, sourceFolders());
    EXPECT_STREQ(L"", settings.targetFolder.orEmpty());
    EXPECT_STREQ(L"", settings.syncValue);
    EXPECT_EQ(0, settings.deleteLogAtKB);
    EXPECT_STREQ(L"", settings.archiveFolder.orEmpty());
    EXPECT_EQ(30, settings.archiveDays);
    // 0 is no limit, the value for a file without a deletelimit line; an empty line would have
    // given 1000.
    EXPECT_EQ(0, settings.deleteLimit);
    EXPECT_EQ(60, settings.verifyMinutes);
    EXPECT_FALSE(archiveOn());
    EXPECT_FALSE(deleteLimitOn());
}

// What follows the echo: one line for each line of config.ini that holds
// no key Quarnel knows, naming it, with the key it was probably meant to hold.
// Blank lines are no mistake; a line the reader takes (a key anywhere in it,
// followed by "=") is never named.
struct UnreadCase {
    const char* name;
    std::wstring text;
    Lines named;  // the lines after the echo
};

// Builds the expected log line from the texts the program uses. Line numbers start at 1; without a
// key the line ends after the quoted text, with no suggestion.
std::wstring noSetting(int line, const std::wstring& text, const wchar_t* key = nullptr) {
    std::wstring named = kLineWithoutSettingBefore + std::to_wstring(line) + kLineWithoutSettingMiddle + text;
    if (key) named += kDidYouMeanBefore + std::wstring(key) + kDidYouMeanAfter;
    return named;
}

TEST_F(Configuration, LinesThatHoldNoSettingAreNamedWithTheNearestKey) {
    // 301 characters, of which the log may show the first 120 followed by kLineCut.
    std::wstring longLine = L"x" + std::wstring(300, L'y');
    std::wstring manyLines;
    for (int i = 0; i < 13; ++i) manyLines += L"junk " + std::to_wstring(i) + L"\r\n";
    Lines tenNamed;
    for (int i = 0; i < 10; ++i) tenNamed.push_back(noSetting(i + 2, L"junk " + std::to_wstring(i)));
    // Copied while it holds just the ten named lines; the two lists then differ only in their
    // closing line.
    Lines elevenNamed = tenNamed;
    // Of the 13 lines ten are named, which leaves 3. The other row cuts the text before "junk 11",
    // which leaves 11 lines and so 1 more, with a wording of its own for one.
    tenNamed.push_back(L"3" + std::wstring(kMoreLinesWithoutSetting));
    elevenNamed.push_back(L"1" + std::wstring(kOneMoreLineWithoutSetting));
    const UnreadCase cases[] = {
        {"a misspelt key", L"sorce=C:\\a\r\n", {noSetting(1, L"sorce=C:\\a", kKeySource)}},
        {"a key without its equals sign", L"log=yes\r\nsource C:\\a\r\n",
         {noSetting(2, L"source C:\\a", kKeySource)}},
        {"letters swapped, a blank inside, one dropped",
         L"suorce=C:\\a\r\ndelete limit=5\r\narchivday=3\r\nKEEPDIRNAMES=yes\r\nsynch=yes\r\n",
         {noSetting(1, L"suorce=C:\\a", kKeySource), noSetting(2, L"delete limit=5", kKeyDeletelimit),
          noSetting(3, L"archivday=3", kKeyArchivedays), noSetting(4, L"KEEPDIRNAMES=yes", kKeyKeepdirname),
          noSetting(5, L"synch=yes", kKeySync)}},
        {"nothing close", L"destination=E:\\M\r\n# my settings\r\n[Quarnel]\r\n",
         {noSetting(1, L"destination=E:\\M"), noSetting(2, L"# my settings"), noSetting(3, L"[Quarnel]")}},
        {"blank lines are no mistake", L"\r\n   \r\n\t\r\nlog=no\r\n\r\n", {}},
        {"lines the reader takes", L"dellog=5\r\nx_source=C:\\a\r\n#log=yes\r\nSYNC=yes\r\narchivedays=\r\n", {}},
        {"numbered as an editor counts them, whatever the line ends", L"log=no\rsorce=x\nlog=no\r\ninfo yes",
         {noSetting(2, L"sorce=x", kKeySource), noSetting(4, L"info yes", kKeyInfo)}},
        {"a long line by its start", longLine + L"\r\n", {noSetting(1, longLine.substr(0, 120) + kLineCut)}},
        {"ten, then how many more", L"log=no\r\n" + manyLines, tenNamed},
        {"ten, then one more", L"log=no\r\n" + manyLines.substr(0, manyLines.find(L"junk 11")), elevenNamed},
    };
    for (const UnreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfigurationState();
        clearLog();
        writeConfig(c.text);
        ASSERT_TRUE(load());
        Lines lines = logged();
        // The time tolerance is the last setting echoed, one label and one value, so whatever is
        // named starts two lines after its label.
        auto tolerance = std::find(lines.begin(), lines.end(), std::wstring(kLabelTimeTolerance));
        // With the value line known to be there, tolerance + 2 is at most end(), and the range
        // below is empty when nothing is named.
        ASSERT_TRUE(tolerance != lines.end() && tolerance + 1 != lines.end());
        EXPECT_EQ(c.named, Lines(tolerance + 2, lines.end()));
    }
}

// The nearest key is found among all of them, letter case ignored, and only
// when it is close.
TEST(NearestKey, CloseWordsOnly) {
    // Close is not one fixed number of edits: "archivday" is two from archivedays and is matched
    // in the test above, while "in" is two from info and gets no key. The word looked up may have
    // blanks around it and may end at a colon, as in "log:yes".
    struct Case {
        const wchar_t* line;
        const wchar_t* key;  // nullptr: none
    } const cases[] = {
        {L"sorce=C:\\a", kKeySource}, {L"  Dset = E:\\m", kKeyDest}, {L"lgo=yes", kKeyLog},
        {L"vrify=5", kKeyVerify},        {L"archiv=F:\\o", kKeyArchive}, {L"log:yes", kKeyLog},
        {L"deletlimit=1", kKeyDeletelimit}, {L"test=1", kKeyDest},  {L"in=yes", nullptr},
        {L"destination=x", nullptr},     {L"=yes", nullptr},         {L"", nullptr},
        {L"logfile=yes", nullptr},       {L"a very long line of prose with no equals sign", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.line));
        const wchar_t* key = nearestKey(c.line);
        // nullptr is turned into "(none)" on both sides, because a std::wstring cannot be made
        // from it and a failure then prints readable words.
        EXPECT_EQ(std::wstring(c.key ? c.key : L"(none)"), std::wstring(key ? key : L"(none)"));
    }
    // Letter case costs nothing. The swap below counts 1, where a plain Levenshtein distance would
    // count 2.
    EXPECT_EQ(0, editDistance(L"Source", L"SOURCE"));
    EXPECT_EQ(1, editDistance(L"suorce", L"source"));  // two neighbours swapped: one edit
    // Two letters are missing, the u and the final e. Against an empty word, as in the next line,
    // every letter counts once.
    EXPECT_EQ(2, editDistance(L"sorc", L"source"));
    EXPECT_EQ(4, editDistance(L"", L"dest"));
}

TEST_F(Configuration, AFileThatCannotBeOpenedLeavesEverythingUnset) {
    writeConfig(L"source=C:\\a\r\nlog=yes\r\n");
    // Lives to the end of the test body, so it is in place during load() and is destroyed before
    // TearDown deletes the folder.
    FileLocker locker(beside(L"config.ini"));
    EXPECT_FALSE(load());
    // The header is logged before the file proves unreadable, and no setting is echoed after the
    // error. The log also differs from that of a missing file, which asks the user to fill in the
    // template.
    EXPECT_EQ((Lines{kOpeningConfig, beside(L"config.ini"), kConfigurationHeader, kConfigOpenError}),
              logged());
    EXPECT_EQ(0u, settings.sourceFolders.count());
    // The file says log=yes, so the flag being off shows that none of it was applied.
    EXPECT_FALSE(logToFile);
}

}  // namespace
