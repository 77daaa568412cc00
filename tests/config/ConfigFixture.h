// What the configuration tests share: a folder per case that stands for the
// exe's folder, and a window with a log list (control 201) standing in for the
// main window, so that every logged line can be read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "support/TestSupport.h"

struct ConfigFixture : ::testing::Test {
    TempFolder* folder = nullptr;
    std::wstring exePath;  // folder\quarnel.exe (the file itself is not needed)
    HWND window = nullptr;
    HWND list = nullptr;
    std::vector<std::wstring> titles;  // every title set on the window, in order

    void SetUp() override;
    void TearDown() override;
    void openWindow();  // a new stand-in main window (after one was destroyed)

    std::wstring beside(const std::wstring& name) const { return folder->path + L"\\" + name; }
    void writeConfig(const std::wstring& text) { writeUtf16File(beside(L"config.ini"), text); }
    bool load();  // loadConfigurationFor(exePath)

    // The logged texts, without their timestamps, oldest first.
    std::vector<std::wstring> logged();
    void clearLog();
    bool windowAlive() const { return IsWindow(window) != FALSE; }
};

// Every setting, flag and list back to its state before loading.
void resetConfigurationState();

// The lines of `all` from the first line equal to `from`, `count` of them.
std::vector<std::wstring> linesFrom(const std::vector<std::wstring>& all, const std::wstring& from,
                                    size_t count);
bool contains(const std::vector<std::wstring>& lines, const std::wstring& line);

// Answers every message box of this process with `caption` (any box for "")
// with IDOK, one after the other, from a thread of its own, collecting their
// texts.
struct BoxSeriesAnswerer {
    explicit BoxSeriesAnswerer(const wchar_t* caption, DWORD timeoutMs = 20000);
    ~BoxSeriesAnswerer();
    std::vector<std::wstring> join();  // stops looking and gives the texts
    std::wstring caption;
    DWORD timeoutMs;
    volatile LONG stop;
    std::vector<std::wstring> texts;
    HANDLE thread;
};

// Bytes of a UTF-16LE text, without a byte-order mark.
std::string utf16Bytes(const std::wstring& text);
// Bytes of a text in UTF-8 (surrogate pairs joined), without a mark.
std::string utf8Bytes(const std::wstring& text);
