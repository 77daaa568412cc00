// The started program and a 2 GiB copy on the disk: "Close Program" while the
// live mirror copies it, and "Stop Synch" while a synchronization copies it,
// each at a quarter, half and three quarters of the file. Each ends within
// 2 seconds and leaves no part of the file behind (none that could look up
// to date, nor any other).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "app/MenuTexts.h"
#include "app/TrayMenu.h"
#include "e2e/Installation.h"

namespace {

const uint64_t kBigSize = 2ull << 30;

uint64_t sizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW((L"\\\\?\\" + path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool present(const std::wstring& path) {
    return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// 2 GiB of data that differs from block to block, written in 4 MiB blocks.
bool writeBigFile(const std::wstring& path) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<char> block(4 << 20);
    bool written = true;
    for (uint64_t done = 0; written && done < kBigSize; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(done >> 22);
        DWORD count = 0;
        written = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &count, nullptr) &&
                  count == block.size();
    }
    CloseHandle(file);
    return written;
}

// One modification of the first byte: a change for the live mirror.
bool touchFirstByte(const std::wstring& path, char value) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, &value, 1, &written, nullptr) && written == 1;
    CloseHandle(file);
    return ok;
}

bool spinUntil(const std::function<bool()>& condition, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(1);
    }
    return true;
}

struct BigCopy : ::testing::Test {
    Installation app{L"e2e-bigcopy"};
    std::wstring big = app.source() + L"\\big.bin";
    std::wstring copy = app.target + L"\\big.bin";

    void SetUp() override { ASSERT_TRUE(writeBigFile(big)); }
    // Once the copy has written `percent` of the file (and not all of it).
    bool copiedUpTo(int percent) {
        uint64_t mark = kBigSize / 100 * percent;
        return spinUntil([&] { return sizeOf(copy) >= mark; }, 60000) && sizeOf(copy) < kBigSize;
    }
    // No part of the file stays. The copy was cut short and is gone; only one
    // stopped at three quarters may have ended in the moment the request
    // took to arrive, and is then whole.
    void expectNoPartialFile(int percent) {
        if (percent < 75) {
            EXPECT_FALSE(present(copy)) << sizeOf(copy) << " bytes stayed";
        } else {
            EXPECT_TRUE(!present(copy) || sizeOf(copy) == kBigSize) << "a part of " << sizeOf(copy) << " bytes stayed";
        }
    }
};

TEST_F(BigCopy, CloseProgramEndsWithinTwoSecondsAtAnyMomentOfTheCopy) {
    app.writeConfig();
    int round = 0;
    for (int percent : {25, 50, 75}) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        DeleteFileW((L"\\\\?\\" + copy).c_str());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(touchFirstByte(big, static_cast<char>('a' + round++)));
        if (!copiedUpTo(percent)) {
            ADD_FAILURE() << "the copy was not under way at " << percent << "%";
            ASSERT_TRUE(app.close());
            continue;
        }
        app.command(CmdClose);
        ASSERT_TRUE(app.answerBox(IDOK));
        DWORD start = GetTickCount();
        bool ended = WaitForSingleObject(app.process.hProcess, 2000) == WAIT_OBJECT_0;
        DWORD took = GetTickCount() - start;
        if (!ended) app.kill();
        EXPECT_TRUE(ended) << "still running 2 s after Close Program";
        std::printf("closed at %d%% in %lu ms\n", percent, static_cast<unsigned long>(took));
        expectNoPartialFile(percent);
    }
}

TEST_F(BigCopy, StopSynchEndsTheRunWithinTwoSecondsAtAnyMomentOfTheCopy) {
    app.writeConfig();
    ASSERT_TRUE(app.start());
    for (int percent : {25, 50, 75}) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        DeleteFileW((L"\\\\?\\" + copy).c_str());
        ASSERT_TRUE(app.startSync());
        if (!copiedUpTo(percent)) {
            ADD_FAILURE() << "the copy was not under way at " << percent << "%";
            ASSERT_TRUE(app.waitForSyncEnd());
            continue;
        }
        app.command(CmdSync);
        std::wstring text;
        ASSERT_TRUE(app.answerBox(IDOK, &text));
        ASSERT_EQ(kConfirmStopSync, text);
        DWORD start = GetTickCount();
        // The run has ended once the menu offers to start one again.
        bool ended = false;
        while (!ended && GetTickCount() - start < 2000) ended = !app.syncRunning();
        DWORD took = GetTickCount() - start;
        EXPECT_TRUE(ended) << "the synchronization still ran 2 s after Stop Synch";
        std::printf("stopped at %d%% in %lu ms\n", percent, static_cast<unsigned long>(took));
        ASSERT_TRUE(app.waitForSyncEnd());
        expectNoPartialFile(percent);
    }
    ASSERT_TRUE(app.close());
}

}  // namespace
