// The event processor on real folders: each command word, the rename
// fallback, refused records, a locked source, the target folder going away,
// simulation mode, and its thread waking for records and ending on request.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/Exclusions.h"
#include "config/SettingKeys.h"
#include "config/Settings.h"
#include "mirror/EventProcessor.h"
#include "mirror/FolderBases.h"
#include "mirror/MirrorTexts.h"
#include "mirror/ProcessorPool.h"
#include "monitor/Monitoring.h"
#include "monitor/WatchedFolder.h"
#include "base/BaseTexts.h"
#include "base/StateFlags.h"
#include "app/Startup.h"
#include "base/TrayIcon.h"
#include "support/PipelineSupport.h"
#include "support/TestSupport.h"
#include "text/Paths.h"
#include "text/Text.h"

using Texts = std::vector<std::wstring>;

struct EventProcessorTest : ::testing::Test {
    TempFolder source{L"proc-src"};
    TempFolder target{L"proc-tgt"};

    void SetUp() override {
        configurePipelines({source.path}, target.path);
        prepareFolders();
    }
    void TearDown() override {
        stopPipelines();
        excludedNames.clear();
        excludedExtensions.clear();
    }

    void queue(const std::wstring& record) { appendEvent(watchedFolders[0], String(record.c_str())); }
    std::wstring src(const std::wstring& relative) { return source / relative; }
    std::wstring tgt(const std::wstring& relative) { return target / relative; }
    static std::wstring line(std::initializer_list<std::wstring> pieces) {
        std::wstring text;
        for (const std::wstring& piece : pieces) text += piece;
        return text;
    }
};

struct BaseCase {
    const wchar_t* source;
    const wchar_t* target;
    bool keepNames;
    const wchar_t* expected;
};

TEST_F(EventProcessorTest, TargetBaseFollowsTheFolderNamesSetting) {
    BaseCase cases[] = {
        {L"C:\\Data\\Docs", L"D:\\Mirror", false, L"D:\\Mirror\\"},
        {L"C:\\Data\\Docs", L"D:\\Mirror", true, L"D:\\Mirror\\Data\\Docs\\"},
        {L"C:\\", L"D:\\Mirror", true, L"D:\\Mirror\\"},
        {L"\\\\server\\share\\Proj", L"D:\\Mirror", true, L"D:\\Mirror\\Proj\\"},
        {L"C:\\Data\\Docs\\", L"D:\\Mirror\\", true, L"D:\\Mirror\\Data\\Docs\\"},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(narrow(c.source) + " keep " + std::to_string(c.keepNames));
        applyDefaultSettings();
        settings.sourceFolders.append(c.source);
        settings.targetFolder = c.target;
        keepFolderNames = c.keepNames;
        EXPECT_EQ(std::wstring(targetBase(watchedFolders[0]).orEmpty()), c.expected);
    }
    EXPECT_EQ(std::wstring(sourceBase(watchedFolders[0]).orEmpty()), L"C:\\Data\\Docs\\");
}

TEST_F(EventProcessorTest, CopyRecordsCopyFilesAndCreateFolders) {
    makeFolder(src(L"Docs"));
    writeBytes(src(L"Docs\\a.txt"), "alpha");
    makeFolder(src(L"New\\Inner"));
    queue(L"cpy*Docs\\a.txt");
    queue(L"CPY*New\\");  // command words in any letter case
    handleHeadRecord(watchedFolders[0]);
    handleHeadRecord(watchedFolders[0]);

    EXPECT_EQ(readBytes(tgt(L"Docs\\a.txt")), "alpha");
    EXPECT_TRUE(folderExists(tgt(L"New")));
    EXPECT_TRUE(folderExists(tgt(L"New\\Inner")));  // a folder with content comes whole
    EXPECT_TRUE(queueRecords(0).empty());
    EXPECT_TRUE(wasLogged(line({kFileStart, src(L"Docs\\a.txt"), kCopiedEnd})));
    EXPECT_TRUE(wasLogged(line({kFileStart, src(L"New\\"), kCopiedEnd})));
    EXPECT_FALSE(working);
}

// Only a copy that failed is an error. A source gone before its copy (a
// temporary file renamed, a file unpacked and removed again) has nothing to
// copy and needs no line; its folder is compared once the queue is quiet, in
// case no record says what became of it.
TEST_F(EventProcessorTest, OnlyACopyThatFailedIsAnError) {
    writeBytes(src(L"clash.txt"), "a file where the target has a folder");
    makeFolder(tgt(L"clash.txt"));
    makeFolder(tgt(L"Docs"));
    writeBytes(tgt(L"Docs\\old copy.txt"), "its source is gone");
    queue(L"cpy*gone.txt");
    queue(L"cpy*Docs\\old copy.txt");
    queue(L"cpy*clash.txt");
    queue(L"cpy*next.txt");
    handleHeadRecord(watchedFolders[0]);
    handleHeadRecord(watchedFolders[0]);
    EXPECT_TRUE(loggedTexts().empty());
    EXPECT_TRUE(reconciliationsPending(watchedFolders[0]));
    EXPECT_FALSE(fileExists(tgt(L"gone.txt")));

    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(loggedTexts(), Texts{line({kFileErrorStart, src(L"clash.txt"), kNotCopiedIn, tgt(L"clash.txt")})});
    EXPECT_EQ(queueRecords(0), Texts{L"cpy*next.txt"});
    EXPECT_FALSE(targetMissing);
    EXPECT_EQ(shownTrayIconId(), IconNormal);
}

TEST_F(EventProcessorTest, ExcludedSourcesAreDroppedWithoutAWord) {
    enforceExclusions = true;
    excludedExtensions.append(L".tmp");
    writeBytes(src(L"x.tmp"), "t");
    queue(L"cpy*x.tmp");
    queue(L"ren*a.tmp*b.tmp");
    handleHeadRecord(watchedFolders[0]);
    handleHeadRecord(watchedFolders[0]);
    EXPECT_FALSE(fileExists(tgt(L"x.tmp")));
    EXPECT_TRUE(queueRecords(0).empty());
    EXPECT_TRUE(loggedTexts().empty());
}

// A rename across the exclusion list is a delete of the old name's copy (when
// it was kept) and a copy of the new name (when it is kept): an office save
// through an excluded temporary file updates the document.
TEST_F(EventProcessorTest, RenamesAcrossTheExclusionListDeleteTheOldCopyAndCopyTheNewName) {
    enforceExclusions = true;
    excludedExtensions.append(L".tmp");
    writeBytes(tgt(L"kept.txt"), "old copy");
    writeBytes(src(L"kept.tmp"), "now excluded");
    writeBytes(src(L"doc.txt"), "saved through a temporary file");
    writeBytes(tgt(L"doc.txt"), "before the save");
    queue(L"ren*kept.txt*kept.tmp");
    queue(L"ren*~doc.tmp*doc.txt");
    handleHeadRecord(watchedFolders[0]);
    handleHeadRecord(watchedFolders[0]);
    EXPECT_FALSE(fileExists(tgt(L"kept.txt")));
    EXPECT_FALSE(fileExists(tgt(L"kept.tmp")));
    EXPECT_EQ(readBytes(src(L"doc.txt")), readBytes(tgt(L"doc.txt")));
    EXPECT_TRUE(wasLogged(line({kFileStart, tgt(L"kept.txt"), kFileDeletedEnd})));
    EXPECT_TRUE(wasLogged(line({kFileStart, src(L"doc.txt"), kCopiedEnd})));
}

TEST_F(EventProcessorTest, DeleteRecordsDeleteFilesAndTrees) {
    writeBytes(tgt(L"a.txt"), "a");
    makeFolder(tgt(L"Dir\\Sub"));
    writeBytes(tgt(L"Dir\\Sub\\b.txt"), "b");
    queue(L"del*a.txt");
    queue(L"del*Dir");
    queue(L"del*never-there.txt");
    queue(L"del*Dir\\Sub\\b.txt");  // removed with its folder already
    for (int i = 0; i < 4; ++i) handleHeadRecord(watchedFolders[0]);

    EXPECT_FALSE(fileExists(tgt(L"a.txt")));
    EXPECT_FALSE(folderExists(tgt(L"Dir")));
    // What is gone already needs no line (the records of a burst replayed
    // after the run that removed their items).
    EXPECT_EQ(loggedTexts(), (Texts{line({kFileStart, tgt(L"a.txt"), kFileDeletedEnd}),
                                    line({kFileStart, tgt(L"Dir"), kFileDeletedEnd})}));
    EXPECT_TRUE(queueRecords(0).empty());
}

TEST_F(EventProcessorTest, RenameMovesTheMirroredItem) {
    writeBytes(tgt(L"a.txt"), "mirrored");
    queue(L"ren*a.txt*b.txt");
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(readBytes(tgt(L"b.txt")), "mirrored");
    EXPECT_FALSE(fileExists(tgt(L"a.txt")));
    EXPECT_TRUE(wasLogged(line({kFileStart, tgt(L"a.txt"), kRenamedTo, tgt(L"b.txt")})));
}

// The old name never reached the target: the item is copied from its new
// path, and that is one plain line; only a copy that failed is an error.
TEST_F(EventProcessorTest, RenameOfAnItemNeverMirroredCopiesItFromItsNewPath) {
    // A file moved to another subfolder, and a folder renamed, before either
    // reached the target.
    makeFolder(src(L"B"));
    writeBytes(src(L"B\\m.txt"), "moved");
    makeFolder(src(L"NewName\\Sub"));
    writeBytes(src(L"NewName\\f.txt"), "f");
    writeBytes(src(L"NewName\\Sub\\g.txt"), "g");
    // A file whose new name the target holds as a folder: its copy fails.
    writeBytes(src(L"blocked.txt"), "b");
    makeFolder(tgt(L"blocked.txt"));
    queue(L"ren*A\\m.txt*B\\m.txt");
    queue(L"ren*OldName*NewName");
    queue(L"ren*lost.txt*also-lost.txt");  // renamed and gone again: its records follow
    queue(L"ren*~b.tmp*blocked.txt");
    for (int i = 0; i < 4; ++i) handleHeadRecord(watchedFolders[0]);

    EXPECT_EQ(readBytes(tgt(L"B\\m.txt")), "moved");
    EXPECT_EQ(readBytes(tgt(L"NewName\\f.txt")), "f");
    EXPECT_EQ(readBytes(tgt(L"NewName\\Sub\\g.txt")), "g");
    EXPECT_FALSE(fileExists(tgt(L"also-lost.txt")));
    auto byCopying = [&](const std::wstring& from, const std::wstring& to) {
        return line({kFileStart, tgt(from), kRenamedTo, tgt(to), kRenamedByCopying});
    };
    EXPECT_TRUE(wasLogged(byCopying(L"A\\m.txt", L"B\\m.txt")));
    EXPECT_TRUE(wasLogged(byCopying(L"OldName", L"NewName")));
    Texts errors;
    for (const std::wstring& text : loggedTexts()) {
        if (text.rfind(L"Error", 0) == 0) errors.push_back(text);
    }
    EXPECT_EQ(errors, Texts{line({kFileErrorStart, tgt(L"~b.tmp"), kNotRenamedTo, tgt(L"blocked.txt"),
                                  kTryingToCopy, kFallbackFailed})});
    EXPECT_TRUE(queueRecords(0).empty());
}

// An editor's save replayed after the run that already brought it: the old
// name is gone from the target and the new one is up to date, so nothing is
// copied again and nothing is said.
TEST_F(EventProcessorTest, ARenameTheTargetAlreadyShowsIsSkippedWithoutALine) {
    const uint64_t savedAt = 133000000000000000ull;
    writeBytes(src(L"budget.xlsx"), "saved");
    writeBytes(tgt(L"budget.xlsx"), "saved");
    setLastWriteTime(src(L"budget.xlsx"), savedAt);
    setLastWriteTime(tgt(L"budget.xlsx"), savedAt);
    queue(L"cpy*~x.tmp");
    queue(L"ren*~x.tmp*budget.xlsx");
    handleHeadRecord(watchedFolders[0]);
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(readBytes(tgt(L"budget.xlsx")), "saved");
    EXPECT_FALSE(fileExists(tgt(L"~x.tmp")));
    EXPECT_TRUE(loggedTexts().empty());
}

TEST_F(EventProcessorTest, MalformedRecordsAreRefusedAndTouchNothing) {
    writeBytes(tgt(L"keep.txt"), "k");
    writeBytes(src(L"a"), "a");
    // Among them records whose missing path would name the whole target.
    Texts records = {L"xyz*a", L"del*", L"del**", L"cpy*", L"ren*a", L"ren**a", L"del*a*b", L"cpy"};
    for (const std::wstring& record : records) queue(record);
    for (size_t i = 0; i < records.size(); ++i) handleHeadRecord(watchedFolders[0]);

    EXPECT_EQ(timesLogged(kBadRecord), static_cast<int>(records.size()));
    EXPECT_TRUE(queueRecords(0).empty());
    EXPECT_TRUE(fileExists(tgt(L"keep.txt")));
    EXPECT_FALSE(fileExists(tgt(L"a")));
}

TEST_F(EventProcessorTest, LockedSourceIsPostponedToTheTailThenCopied) {
    writeBytes(src(L"locked.txt"), "held");
    writeBytes(src(L"other.txt"), "free");
    FileLocker locker(src(L"locked.txt"));
    queue(L"cpy*locked.txt");
    queue(L"cpy*other.txt");

    handleHeadRecord(watchedFolders[0]);  // one 3-second wait
    EXPECT_EQ(queueRecords(0), (Texts{L"cpy*other.txt", L"cpy*locked.txt"}));
    EXPECT_TRUE(wasLogged(line({kPostponedStart, src(L"locked.txt"), kPostponedEnd})));
    EXPECT_EQ(timesLogged(line({kLockedFileBefore, src(L"locked.txt"), kLockedFileAfter})), 2);
    // A wait, and a copy put off: no error.
    for (const std::wstring& text : loggedTexts()) EXPECT_NE(0u, text.rfind(L"Error", 0)) << narrow(text);
    EXPECT_FALSE(fileExists(tgt(L"locked.txt")));

    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(readBytes(tgt(L"other.txt")), "free");
    locker.release();
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(readBytes(tgt(L"locked.txt")), "held");
    EXPECT_TRUE(queueRecords(0).empty());
}

TEST_F(EventProcessorTest, MissingTargetTurnsTheIconGreyUntilTheNextSuccess) {
    writeBytes(src(L"a.txt"), "a");
    removeTreeForTests(target.path);
    queue(L"del*x.txt");
    handleHeadRecord(watchedFolders[0]);
    EXPECT_TRUE(wasLogged(kTargetFolderMissing));
    EXPECT_TRUE(targetMissing);
    EXPECT_EQ(shownTrayIconId(), IconTargetMissing);

    // No copy makes the target folder again (it would look present while
    // nearly empty); once it is back, the next success turns the icon blue.
    queue(L"cpy*a.txt");
    handleHeadRecord(watchedFolders[0]);
    EXPECT_FALSE(folderExists(target.path));
    EXPECT_TRUE(targetMissing);
    makeFolder(target.path);
    queue(L"cpy*a.txt");
    handleHeadRecord(watchedFolders[0]);
    EXPECT_EQ(readBytes(tgt(L"a.txt")), "a");
    EXPECT_FALSE(targetMissing);
    EXPECT_EQ(shownTrayIconId(), IconNormal);
}

TEST_F(EventProcessorTest, FolderNamesKeptPutTheFileBelowTheSourcePath) {
    keepFolderNames = true;
    writeBytes(src(L"a.txt"), "a");
    queue(L"cpy*a.txt");
    handleHeadRecord(watchedFolders[0]);
    String suffix = folderStructureSuffix(String(source.path.c_str()));
    EXPECT_EQ(readBytes(target / (std::wstring(suffix.orEmpty()) + L"\\a.txt")), "a");
    EXPECT_FALSE(fileExists(tgt(L"a.txt")));
}

TEST_F(EventProcessorTest, SimulationDropsRecordsSilently) {
    simulation = true;
    writeBytes(src(L"a.txt"), "a");
    writeBytes(tgt(L"keep.txt"), "k");
    queue(L"cpy*a.txt");
    queue(L"del*keep.txt");
    DWORD wakeIn = INFINITE;
    EXPECT_TRUE(processorStep(watchedFolders[0], wakeIn));
    EXPECT_TRUE(processorStep(watchedFolders[0], wakeIn));
    EXPECT_TRUE(queueRecords(0).empty());
    EXPECT_FALSE(fileExists(tgt(L"a.txt")));
    EXPECT_TRUE(fileExists(tgt(L"keep.txt")));
    EXPECT_TRUE(loggedTexts().empty());
}

TEST_F(EventProcessorTest, ThreadWakesForRecordsAndEndsDuringACopy) {
    writeBytes(src(L"a.txt"), "a");
    writeBytes(src(L"locked.txt"), "held");
    FileLocker locker(src(L"locked.txt"));
    startProcessorPool(processorPoolThread);  // one pool thread for the one folder
    WorkerThread* processor = processorPool[0];
    EXPECT_TRUE(processor->running);  // asleep on its empty queue

    queue(L"cpy*a.txt");
    EXPECT_TRUE(waitFor([&] { return fileExists(tgt(L"a.txt")) && !working; }, 10000));
    queue(L"cpy*locked.txt");
    queue(L"cpy*later.txt");
    ASSERT_TRUE(waitFor([&] { return working.load(); }, 10000));
    // The record in hand is out of the queue, so that a change made meanwhile
    // queues a record of its own instead of folding into this one.
    EXPECT_EQ(queueRecords(0), Texts{L"cpy*later.txt"});
    requestExit();
    EXPECT_TRUE(waitFor([&] { return !processor->running; }, 10000)) << "the processor did not end";
    EXPECT_FALSE(fileExists(tgt(L"locked.txt")));
}
