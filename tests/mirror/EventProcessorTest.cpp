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

TEST_F(EventProcessorTest, FailedCopyIsReportedAndDropped) {
    queue(L"cpy*gone.txt");
    queue(L"cpy*next.txt");
    handleHeadRecord(watchedFolders[0]);
    EXPECT_TRUE(wasLogged(line({kFileErrorStart, src(L"gone.txt"), kNotCopiedIn, tgt(L"gone.txt")})));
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
    for (int i = 0; i < 3; ++i) handleHeadRecord(watchedFolders[0]);

    EXPECT_FALSE(fileExists(tgt(L"a.txt")));
    EXPECT_FALSE(folderExists(tgt(L"Dir")));
    EXPECT_TRUE(wasLogged(line({kFileStart, tgt(L"a.txt"), kFileDeletedEnd})));
    EXPECT_TRUE(wasLogged(line({kFileStart, tgt(L"Dir"), kFileDeletedEnd})));
    EXPECT_TRUE(wasLogged(line({kFileErrorStart, tgt(L"never-there.txt"), kNotDeletedEnd})));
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

TEST_F(EventProcessorTest, RenameOfAnItemNeverMirroredCopiesItFromItsNewPath) {
    // A file moved to another subfolder, and a folder renamed, before either
    // reached the target.
    makeFolder(src(L"B"));
    writeBytes(src(L"B\\m.txt"), "moved");
    makeFolder(src(L"NewName\\Sub"));
    writeBytes(src(L"NewName\\f.txt"), "f");
    writeBytes(src(L"NewName\\Sub\\g.txt"), "g");
    queue(L"ren*A\\m.txt*B\\m.txt");
    queue(L"ren*OldName*NewName");
    queue(L"ren*lost.txt*also-lost.txt");
    for (int i = 0; i < 3; ++i) handleHeadRecord(watchedFolders[0]);

    EXPECT_EQ(readBytes(tgt(L"B\\m.txt")), "moved");
    EXPECT_EQ(readBytes(tgt(L"NewName\\f.txt")), "f");
    EXPECT_EQ(readBytes(tgt(L"NewName\\Sub\\g.txt")), "g");
    auto fallback = [&](const std::wstring& from, const std::wstring& to, const wchar_t* outcome) {
        return line({kFileErrorStart, tgt(from), kNotRenamedTo, tgt(to), kTryingToCopy, outcome});
    };
    EXPECT_TRUE(wasLogged(fallback(L"A\\m.txt", L"B\\m.txt", kFallbackSucceeded)));
    EXPECT_TRUE(wasLogged(fallback(L"OldName", L"NewName", kFallbackSucceeded)));
    EXPECT_TRUE(wasLogged(fallback(L"lost.txt", L"also-lost.txt", kFallbackFailed)));
    EXPECT_TRUE(queueRecords(0).empty());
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
