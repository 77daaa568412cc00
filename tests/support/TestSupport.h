// Helpers shared by the tests: real folders under the Wine prefix, files
// written and read byte for byte, message boxes answered from another thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <windows.h>

// A fresh, empty folder (C:\quarnel-tests\<name>-<unique>) removed with all its
// content when the object goes out of scope.
struct TempFolder {
    explicit TempFolder(const wchar_t* name = L"t");
    ~TempFolder();
    std::wstring path;  // no trailing backslash
    std::wstring operator/(const std::wstring& relative) const { return path + L"\\" + relative; }
};

void writeBytes(const std::wstring& path, const std::string& bytes);
std::string readBytes(const std::wstring& path);  // empty when missing
void writeUtf16File(const std::wstring& path, const std::wstring& text, bool byteOrderMark = true);
std::wstring readUtf16File(const std::wstring& path);  // no BOM handling: raw code units
bool fileExists(const std::wstring& path);
bool folderExists(const std::wstring& path);
void makeFolder(const std::wstring& path);      // with every missing level
void removeTreeForTests(const std::wstring& path);
void setLastWriteTime(const std::wstring& path, uint64_t fileTime);
uint64_t lastWriteTime(const std::wstring& path);  // 0 when unreadable

// Relative paths -> content; a path ending with a backslash is a folder.
typedef std::map<std::wstring, std::string> Tree;

void writeTree(const std::wstring& root, const Tree& tree);
// Everything below root: folders with a trailing backslash, files with their content.
Tree readTree(const std::wstring& root);

std::string narrow(const std::wstring& text);  // UTF-8, for messages
std::wstring widen(const std::string& text);

// The Windows path of the built quarnel.exe.
std::wstring quarnelExePath();

// Polls `condition` every 10 ms (pumping this thread's messages) until it is
// true or `milliseconds` have passed. Returns the last value of the condition.
template <typename Condition>
bool waitFor(Condition condition, DWORD milliseconds);
void pumpMessages();

// Answers the next message box whose caption is `caption` (class #32770) by
// clicking `button` (IDOK, IDCANCEL), from a thread of its own; collects the
// box's text. join() waits for the answer (true when a box was answered).
struct BoxAnswerer {
    BoxAnswerer(const wchar_t* caption, int button, DWORD timeoutMs = 15000);
    ~BoxAnswerer();
    bool join();
    std::wstring text;  // the box's text, once answered
    std::wstring caption;
    int button;
    DWORD timeoutMs;
    HANDLE thread;
    bool answered;
};

// A file held open with share mode 0 by a thread of its own until release().
struct FileLocker {
    explicit FileLocker(const std::wstring& path);
    ~FileLocker();
    void release();
    HANDLE handle;
};

template <typename Condition>
bool waitFor(Condition condition, DWORD milliseconds) {
    DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start >= milliseconds) return condition();
        pumpMessages();
        Sleep(10);
    }
}

// How many threads the process has now (Toolhelp's snapshot; 0 when it
// cannot be taken). How many threads a program runs is part of what it does.
int threadCountOf(DWORD processId);
