// Everyday work that ends right says no error: through the real quarnel.exe,
// files unpacked and removed at once, editors saving through temporary
// files, a `git checkout`'s churn of lock files, and edits made while a
// synchronization runs each end with the target equal to the source and no
// line beginning with "Error", neither in the log list nor in log.txt.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "e2e/Installation.h"
#include "support/LinkSupport.h"
#include "support/TestSupport.h"

namespace {

const DWORD kConvergeBound = 60000;

bool moveOver(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Written as editors write, sharing it for reading meanwhile.
void save(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << narrow(path);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

Lines errorLines(const Lines& lines) {
    Lines errors;
    for (const std::wstring& line : lines) {
        if (line.rfind(L"Error", 0) == 0) errors.push_back(line);
    }
    return errors;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::wstring& line : lines) text += narrow(line) + "\n";
    return text;
}

// Waits until the target equals the sources and every record queued before
// has been carried out: once no run holds the records, a file written now is
// queued behind them, so its copy in the target says they are done.
void expectSettledAndEqual(Installation& app, const wchar_t* sentinel) {
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, kConvergeBound)) << narrow(app.dumpLines());
    ASSERT_TRUE(app.waitForSyncEnd());
    writeBytes(app.source() + L"\\" + sentinel, "last");
    EXPECT_EQ("", waitForSameTree(app.sources, app.target, kConvergeBound)) << narrow(app.dumpLines());
}

// Starts the program with a synchronization that mirrors what the source
// holds already.
testing::AssertionResult startMirrored(Installation& app) {
    app.writeConfig(L"sync=yes");
    testing::AssertionResult started = app.start();
    return started ? app.waitForSyncEnd() : started;
}

// Closes the program and expects no error line anywhere it logs.
void expectNoErrorLine(Installation& app) {
    Lines listed = errorLines(app.lines());
    ASSERT_TRUE(app.close());
    EXPECT_TRUE(listed.empty()) << joined(listed);
    Lines written = errorLines(app.logFileLines());
    EXPECT_TRUE(written.empty()) << joined(written);
}

TEST(QuietLogEndToEnd, FilesUnpackedAndRemovedAtOnceEndWithoutAnError) {
    Installation app(L"e2e-unpack");
    app.writeConfig();
    ASSERT_TRUE(app.start());
    std::wstring unpacked = app.source() + L"\\unpacked";
    makeFolder(unpacked + L"\\docs");
    for (int i = 0; i < 3000; ++i) {
        std::wstring folder = i % 3 == 0 ? unpacked + L"\\docs" : unpacked;
        writeBytes(folder + L"\\file " + std::to_wstring(i) + L".txt", std::string(200, 'u'));
    }
    removeTreeForTests(unpacked);
    expectSettledAndEqual(app, L"after the unpack.txt");
    expectNoErrorLine(app);
}

// Two ways of saving: a temporary file renamed over the document, and the
// way of Office (the new version written to a temporary file, the document
// renamed to a backup name, the temporary file renamed to the document, the
// backup deleted). Some saves come faster than the processor, some slower.
TEST(QuietLogEndToEnd, EditorSavesThroughTemporaryFilesEndWithoutAnError) {
    Installation app(L"e2e-saves");
    std::wstring s = app.source() + L"\\";
    writeBytes(s + L"budget.xlsx", "version 0");
    writeBytes(s + L"letter.docx", "version 0");
    ASSERT_TRUE(startMirrored(app));
    const DWORD pauses[] = {50, 1500, 300, 0, 2500};
    int version = 1;
    for (DWORD pause : pauses) {
        std::string content = "version " + std::to_string(version++) + std::string(5000, 'v');
        save(s + L"~x.tmp", content);
        EXPECT_TRUE(moveOver(s + L"~x.tmp", s + L"budget.xlsx"));
        save(s + L"~WRD0001.tmp", content);
        EXPECT_TRUE(moveOver(s + L"letter.docx", s + L"~WRL0001.tmp"));
        EXPECT_TRUE(moveOver(s + L"~WRD0001.tmp", s + L"letter.docx"));
        EXPECT_TRUE(DeleteFileW((s + L"~WRL0001.tmp").c_str()));
        Sleep(pause);
    }
    expectSettledAndEqual(app, L"after the saves.txt");
    expectNoErrorLine(app);
}

// What `git checkout` does in a repository: lock files written and renamed
// over the index and HEAD, working files replaced; then, when git is
// installed, real checkouts back and forth (git on Linux changes the folder
// the exe watches through Wine).
TEST(QuietLogEndToEnd, ACheckoutsChurnOfLockFilesEndsWithoutAnError) {
    Installation app(L"e2e-checkout");
    std::wstring repo = app.source() + L"\\repo";
    std::wstring git = repo + L"\\.git";
    makeFolder(git + L"\\refs\\heads");
    writeBytes(git + L"\\index", "index 0");
    writeBytes(git + L"\\HEAD", "ref: refs/heads/main\n");
    writeBytes(repo + L"\\main.c", "int main() { return 0; }\n");
    ASSERT_TRUE(startMirrored(app));
    for (int round = 0; round < 6; ++round) {
        std::string branch = round % 2 ? "main" : "topic";
        save(git + L"\\index.lock", "index " + std::to_string(round + 1));
        EXPECT_TRUE(moveOver(git + L"\\index.lock", git + L"\\index"));
        EXPECT_TRUE(DeleteFileW((repo + L"\\main.c").c_str()));
        save(repo + L"\\main.c", "int main() { return " + std::to_string(round) + "; }\n");
        save(git + L"\\HEAD.lock", "ref: refs/heads/" + branch + "\n");
        EXPECT_TRUE(moveOver(git + L"\\HEAD.lock", git + L"\\HEAD"));
        // A lock taken and given up without a change.
        save(git + L"\\refs\\heads\\" + widen(branch) + L".lock", "0000");
        EXPECT_TRUE(DeleteFileW((git + L"\\refs\\heads\\" + widen(branch) + L".lock").c_str()));
        Sleep(round % 3 == 0 ? 1500 : 100);
    }
    if (GetFileAttributesW(L"Z:\\usr\\bin\\git") != INVALID_FILE_ATTRIBUTES) {
        // Its own repository beside the one above, made and churned by git.
        writeBytes(app / L"checkouts.sh",
                   "set -e\n"
                   "cd src1 && mkdir real && cd real\n"
                   "g() { git -c user.name=Q -c user.email=q@example.invalid -c init.defaultBranch=main \"$@\"; }\n"
                   "g init -q\n"
                   "for i in 1 2 3 4 5; do echo \"line $i\" > \"file $i.txt\"; done\n"
                   "g add . && g commit -qm first\n"
                   "g checkout -qb topic\n"
                   "echo changed > 'file 1.txt' && rm 'file 2.txt' && echo new > added.txt\n"
                   "g add -A && g commit -qm second\n"
                   "for i in 1 2 3; do g checkout -q main; g checkout -q topic; done\n"
                   "g checkout -q main\n"
                   "touch ../../checkouts.done\n");
        ASSERT_TRUE(runLinux(L"/bin/sh checkouts.sh", app.root));
        EXPECT_TRUE(waitFor([&] { return fileExists(app / L"checkouts.done"); }, 30000)) << "git did not finish";
    }
    expectSettledAndEqual(app, L"after the checkouts.txt");
    expectNoErrorLine(app);
}

// Edits of every kind while a synchronization runs: the records wait for the
// run and are then replayed against what it has already done.
TEST(QuietLogEndToEnd, EditsDuringASynchronizationEndWithoutAnError) {
    Installation app(L"e2e-edits-during");
    std::wstring s = app.source() + L"\\";
    for (int folder = 0; folder < 3; ++folder) {
        std::wstring bulk = s + L"bulk " + std::to_wstring(folder);
        makeFolder(bulk);
        for (int i = 0; i < 500; ++i) writeBytes(bulk + L"\\f" + std::to_wstring(i), "bulk");
    }
    writeBytes(s + L"edited.txt", "0");
    app.writeConfig();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.startSync());
    int edit = 0;
    while (edit < 40 && app.syncRunning()) {
        std::wstring bulk = s + L"bulk " + std::to_wstring(edit % 3) + L"\\f";
        save(s + L"edited.txt", "edit " + std::to_string(edit));
        writeBytes(s + L"during " + std::to_wstring(edit) + L".txt", "made during the run");
        DeleteFileW((bulk + std::to_wstring(edit)).c_str());
        MoveFileW((bulk + std::to_wstring(100 + edit)).c_str(), (bulk + std::to_wstring(100 + edit) + L" renamed").c_str());
        if (edit % 4 == 3) DeleteFileW((s + L"during " + std::to_wstring(edit - 1) + L".txt").c_str());
        ++edit;
        Sleep(20);
    }
    EXPECT_GT(edit, 0) << "the run ended before any edit";
    expectSettledAndEqual(app, L"after the run.txt");
    expectNoErrorLine(app);
}

}  // namespace
