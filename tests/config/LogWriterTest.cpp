// log.txt byte by byte (UTF-16LE, no byte-order mark, a CR LF before every
// batch and none at the end), the dellog rule, the delete with its titles,
// the writer thread's first pass and the lines written at shutdown.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ConfigFixture.h"
#include "base/Deletion.h"
#include "config/ExeFolder.h"
#include "config/Settings.h"
#include "base/Log.h"
#include "base/LogWriter.h"
#include "base/BaseTexts.h"
#include "base/BaseTexts.h"
#include "base/StateFlags.h"
#include "text/Text.h"

namespace {

using Lines = std::vector<std::wstring>;

// Each test drives the log writing against a real log.txt in the fixture's folder and compares the
// bytes left there. Lines go into a queue, and an append, a replacement, a whole pass with its
// size limit, the writer thread or the shutdown call takes them out again. Tests on the plain file
// format use the fixture's own queue, while those that go through logLine use the shared
// logQueue(). SetUp must run the base first, because exePath and beside() depend on it.
struct LogWriter : ConfigFixture {
    StringList queue;
    std::wstring logFile;

    void SetUp() override {
        ConfigFixture::SetUp();
        copyBounded(settings.exePath, exePath.c_str(), 2048);
        logFile = beside(L"log.txt");
    }
    void queueLines(const Lines& lines) {
        for (const std::wstring& line : lines) queue.append(line.c_str());
    }
    std::string logBytes() { return readBytes(logFile); }
};

TEST_F(LogWriter, TheFileIsBesideTheExe) { EXPECT_EQ(logFile, logFilePath().orEmpty()); }

// The leading break is what separates batches: the first append ends right after its last
// character, so the second has to open the new line itself.
TEST_F(LogWriter, EveryAppendStartsWithALineBreakAndEndsWithout) {
    queueLines({L"first", L"second \u00e9"});
    EXPECT_TRUE(appendQueueToFile(queue, logFile.c_str()));
    EXPECT_EQ(0u, queue.count());
    EXPECT_EQ(utf16Bytes(L"\r\nfirst\r\nsecond \u00e9"), logBytes());

    queueLines({L"third"});
    EXPECT_TRUE(appendQueueToFile(queue, logFile.c_str()));
    EXPECT_EQ(utf16Bytes(L"\r\nfirst\r\nsecond \u00e9\r\nthird"), logBytes());
}

TEST_F(LogWriter, AnEmptyQueueWritesNothing) {
    EXPECT_FALSE(appendQueueToFile(queue, logFile.c_str()));
    EXPECT_FALSE(fileExists(logFile));
    EXPECT_FALSE(replaceFileWithQueue(queue, logFile.c_str()));
    EXPECT_FALSE(fileExists(logFile));
}

TEST_F(LogWriter, ReplacingMakesTheLinesTheWholeFile) {
    // The old content is longer than the new, so a write that failed to cut the file would leave a
    // visible tail.
    writeBytes(logFile, utf16Bytes(L"\r\nan old and rather longer content"));
    queueLines({L"a", L"b"});
    EXPECT_TRUE(replaceFileWithQueue(queue, logFile.c_str()));
    // No break in front here, unlike an append, since no earlier line precedes these.
    EXPECT_EQ(utf16Bytes(L"a\r\nb"), logBytes());
}

// Lines that cannot be written are gone: they left the queue first.
TEST_F(LogWriter, AnUnwritableFileLosesThePass) {
    writeBytes(logFile, "");
    FileLocker locker(logFile);
    queueLines({L"lost"});
    EXPECT_FALSE(appendQueueToFile(queue, logFile.c_str()));
    EXPECT_EQ(0u, queue.count());
}

TEST_F(LogWriter, TheSizeLimitIsTestedBeforeTheAppend) {
    struct Case {
        const char* name;
        // The limit is reached at limitKB * 1024 bytes, that size included: with 1, a file of 1023
        // bytes stays and one of 1024 goes.
        int32_t limitKB;
        size_t fileBytes;
        bool deleted;
    } const cases[] = {
        {"below one kilobyte", 1, 1023, false},
        {"at one kilobyte", 1, 1024, true},
        {"above two", 2, 4096, true},
        {"no limit", 0, 5000, false},
        {"a negative limit is none", -1, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.deleteLogAtKB = c.limitKB;
        std::string old(c.fileBytes, 'o');
        writeBytes(logFile, old);
        queueLines({L"new", L"lines"});
        logWriterPass(queue, logFilePath(), settings.deleteLogAtKB);
        // In the first case 1023 old bytes plus 24 new ones make 1047, past the limit, yet the old
        // text stays because the size was taken before the append.
        EXPECT_EQ(c.deleted ? utf16Bytes(L"new\r\nlines") : old + utf16Bytes(L"\r\nnew\r\nlines"),
                  logBytes());
        EXPECT_EQ(0u, queue.count());
    }
}

TEST_F(LogWriter, ADeletionWithNothingQueuedLeavesNoFile) {
    settings.deleteLogAtKB = 1;
    writeBytes(logFile, std::string(2048, 'o'));
    // The deletion doesn't wait for queued lines. The next pass then finds no file to delete and
    // appends, which is why "later" starts with a break even in a new file.
    logWriterPass(queue, logFilePath(), settings.deleteLogAtKB);
    EXPECT_FALSE(fileExists(logFile));
    queueLines({L"later"});
    logWriterPass(queue, logFilePath(), settings.deleteLogAtKB);
    EXPECT_EQ(utf16Bytes(L"\r\nlater"), logBytes());
}

TEST_F(LogWriter, DeleteWithRetryShowsItsTitleDuringEachAttempt) {
    makeFolder(beside(L"tree\\sub"));
    writeBytes(beside(L"tree\\sub\\f.txt"), "f");
    EXPECT_TRUE(deleteWithRetry(beside(L"tree").c_str()));
    EXPECT_FALSE(folderExists(beside(L"tree")));
    EXPECT_EQ((Lines{kDeletingTitle, kProgramTitle}), titles);

    // The title goes up once and stays up through the three attempts.
    titles.clear();
    EXPECT_FALSE(deleteWithRetry(beside(L"missing\\x.txt").c_str()));
    // The program's title comes back after a failure too.
    EXPECT_EQ((Lines{kDeletingTitle, kProgramTitle}), titles);
}

// A log file that cannot be deleted is appended to; the failure is a line of
// its own that joins the queue.
TEST_F(LogWriter, AFailedDeletionAppendsAndSaysSo) {
    settings.deleteLogAtKB = 1;
    // 1024 bytes reach the limit of 1 KB, and the even count lets the file be read as UTF-16
    // below.
    std::string old(1024, 'o');
    writeBytes(logFile, old);
    // Open for reading and writing by others, but not for deletion.
    HANDLE holder = CreateFileW(logFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    logToFile = true;
    logLine(L"queued", LogInfo);
    // The shared queue is passed because the failure line is logged during this pass and must be
    // written by it.
    logWriterPass(logQueue(), logFilePath(), settings.deleteLogAtKB);
    CloseHandle(holder);
    Lines lines = logged();
    EXPECT_EQ((Lines{L"queued", kLogDeletionFailed}), lines);
    std::string bytes = logBytes();
    ASSERT_GT(bytes.size(), old.size());
    EXPECT_EQ(old, bytes.substr(0, old.size()));
    // The 1024 old bytes read as 512 wide characters, so the appended text starts at 512.
    std::wstring appended = readUtf16File(logFile).substr(old.size() / 2);
    EXPECT_EQ(0u, appended.find(L"\r\n"));
    // In the file a logged line has a prefix before its text, so only the two blanks and the text
    // are matched.
    EXPECT_NE(std::wstring::npos, appended.find(L"  queued\r\n"));
    EXPECT_EQ(appended.size() - wcslen(kLogDeletionFailed), appended.rfind(kLogDeletionFailed));
}

TEST_F(LogWriter, TheWriterThreadMakesItsFirstPassAtOnce) {
    queueLines({L"at start"});
    // The thread works on the test's own queue through a pointer, so it must be joined before the
    // fixture goes.
    LogFile file = {&queue, logFilePath(), 0};
    std::thread writer([&file] { logWriterThread(&file); });
    // The result is kept and checked after the join: leaving the test with the thread still
    // joinable would end the whole process.
    bool written = waitFor([this] { return logBytes() == utf16Bytes(L"\r\nat start"); }, 15000);
    requestExit();  // the writer ends in its wait
    writer.join();
    EXPECT_TRUE(written);
}

TEST_F(LogWriter, LinesStillQueuedAtShutdownAreWritten) {
    logToFile = true;
    logLine(L"before the shutdown", LogInfo);
    requestExit();
    logLine(L"during the shutdown", LogInfo);  // silent
    writeRemainingLogLines(logFilePath(), settings.deleteLogAtKB);
    std::wstring text = readUtf16File(logFile);
    EXPECT_EQ(0u, text.find(L"\r\n"));
    EXPECT_NE(std::wstring::npos, text.find(L"  before the shutdown"));
    EXPECT_EQ(std::wstring::npos, text.find(L"during"));
    EXPECT_EQ(0u, logQueue().count());
}

TEST_F(LogWriter, NothingIsWrittenAtShutdownWhenLoggingIsOff) {
    // Put straight into the queue, so a line is waiting although logToFile was not turned on here.
    logQueue().append(L"stray line");
    writeRemainingLogLines(logFilePath(), settings.deleteLogAtKB);
    EXPECT_FALSE(fileExists(logFile));
}

}  // namespace
