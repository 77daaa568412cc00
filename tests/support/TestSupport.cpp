/*
 * Gives tests real folders and files to work on, plus a few ways to act on windows, handles and
 * threads from outside. Paths go through one prefixing step before most file calls, so trees
 * deeper than MAX_PATH can be built, read back and removed. Whole trees travel as a map: one
 * function writes the map to disk and another rebuilds it by recursion, so a test can compare two
 * folders with a single equality. Failures are mostly swallowed and show up as empty results, zero
 * or missing files. The helper objects release their folder, thread or handle in their
 * destructors.
 */
#include "support/TestSupport.h"

#include <tlhelp32.h>

#include <atomic>

// Only drive-letter paths gain the prefix: C:\a becomes \\?\C:\a, while a relative or network path
// is returned unchanged. Windows does not normalise prefixed paths, so callers must pass
// backslashes and no "." or ".." parts.
static std::wstring longForm(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.size() > 1 && path[1] == L':') return L"\\\\?\\" + path;
    return path;
}

static std::atomic<unsigned> folderCounter{0};

TempFolder::TempFolder(const wchar_t* name) {
    std::wstring root = L"C:\\quarnel-tests";
    CreateDirectoryW(root.c_str(), nullptr);
    // The process id separates test programs running at once, the counter separates folders within
    // one process, and the tick count separates runs that happen to get the same process id.
    path = root + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(folderCounter++) + L"-" + std::to_wstring(GetTickCount());
    removeTreeForTests(path);
    CreateDirectoryW(path.c_str(), nullptr);
}

TempFolder::~TempFolder() { removeTreeForTests(path); }

void writeBytes(const std::wstring& path, const std::string& bytes) {
    // Share mode 0 makes this fail while another handle to the file is open; the function then
    // returns with nothing written and no report. CREATE_ALWAYS truncates an existing file, so
    // empty bytes leave an empty file.
    HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string readBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

void writeUtf16File(const std::wstring& path, const std::wstring& text, bool byteOrderMark) {
    std::string bytes;
    if (byteOrderMark) bytes += "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    writeBytes(path, bytes);
}

std::wstring readUtf16File(const std::wstring& path) {
    std::string bytes = readBytes(path);
    // Two bytes make one unit, so an odd last byte is dropped: 5 bytes give 2 units. A byte order
    // mark stays as the first unit.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

bool fileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(longForm(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(longForm(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void makeFolder(const std::wstring& path) {
    // Starting at 3 skips the drive root. For C:\a\b the loop creates C:\a at i = 4 and C:\a\b at
    // i = 6, the path's size; a level that already exists just makes its call fail, which is
    // ignored.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\') {
            CreateDirectoryW(longForm(path.substr(0, i)).c_str(), nullptr);
        }
    }
}

void removeTreeForTests(const std::wstring& path) {
    std::wstring pattern = longForm(path) + L"\\*";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            // A read-only attribute would make the deletion below fail.
            SetFileAttributesW(longForm(child).c_str(), FILE_ATTRIBUTE_NORMAL);
            // Links to folders are not entered, so what they point to survives. DeleteFileW fails
            // on such a link and RemoveDirectoryW then removes the link itself.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeTreeForTests(child);
            } else if (!DeleteFileW(longForm(child).c_str())) {
                RemoveDirectoryW(longForm(child).c_str());
            }
        } while (FindNextFileW(search, &entry));
        // The search handle keeps the folder open, so it has to be closed before the folder itself
        // can be removed.
        FindClose(search);
    }
    SetFileAttributesW(longForm(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    // The path may also name a plain file: the search above then finds nothing, RemoveDirectoryW
    // fails and DeleteFileW removes it.
    if (!RemoveDirectoryW(longForm(path).c_str())) DeleteFileW(longForm(path).c_str());
}

void setLastWriteTime(const std::wstring& path, uint64_t fileTime) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened, and its time could not be
    // set.
    HANDLE file = CreateFileW(longForm(path).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(fileTime);
    time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

uint64_t lastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly n bytes; a length of 0 would be an error, hence the early return.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::wstring quarnelExePath() {
    // Relies on drive Z: standing for the Linux root, so /build/x.exe becomes Z:\build\x.exe.
    std::wstring linux = widen(QUARNEL_EXE_LINUX_PATH);
    for (wchar_t& c : linux) {
        if (c == L'/') c = L'\\';
    }
    return L"Z:" + linux;
}

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

static DWORD WINAPI answerBoxes(LPVOID parameter) {
    BoxAnswerer* answerer = static_cast<BoxAnswerer*>(parameter);
    DWORD start = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    while (GetTickCount() - start < answerer->timeoutMs) {
        HWND box = FindWindowW(L"#32770", answerer->caption.c_str());
        if (box) {
            wchar_t text[4096] = {0};
            // The text is read before the click, because the click closes the box.
            GetDlgItemTextW(box, 0xFFFF, text, 4096);
            answerer->text = text;
            HWND button = GetDlgItem(box, answerer->button);
            if (button) {
                SendMessageW(button, BM_CLICK, 0, 0);
            } else {
                PostMessageW(box, WM_COMMAND, answerer->button, 0);
            }
            answerer->answered = true;
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

BoxAnswerer::BoxAnswerer(const wchar_t* caption, int button, DWORD timeoutMs)
    : caption(caption), button(button), timeoutMs(timeoutMs), answered(false) {
    // The thread starts last, when the fields it reads are set. It keeps this pointer, so the
    // object must stay at its address until join.
    thread = CreateThread(nullptr, 0, answerBoxes, this, 0, nullptr);
}

// The wait ends because the thread gives up after timeoutMs. Clearing the handle lets the
// destructor call this again after a test has; text and answered should be read only after it
// returns.
bool BoxAnswerer::join() {
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }
    return answered;
}

BoxAnswerer::~BoxAnswerer() { join(); }

FileLocker::FileLocker(const std::wstring& path) {
    // With share mode 0, other attempts to open the file for reading or writing fail until
    // release. The file must already exist, otherwise the handle is INVALID_HANDLE_VALUE.
    handle = CreateFileW(longForm(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileLocker::~FileLocker() { release(); }

void FileLocker::release() {
    if (handle != INVALID_HANDLE_VALUE && handle) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

int threadCountOf(DWORD processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry;
    // Thread32First fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is passed, so the owner is
        // checked here.
        if (entry.th32OwnerProcessID == processId) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

void writeTree(const std::wstring& root, const Tree& tree) {
    for (const auto& item : tree) {
        std::wstring path = root + L"\\" + item.first;
        if (!item.first.empty() && item.first.back() == L'\\') {
            makeFolder(path.substr(0, path.size() - 1));
        } else {
            // The joined path has at least the backslash after root, so cut is always found. With
            // root C:\t, the item a\b.txt first creates C:\t\a.
            size_t cut = path.rfind(L'\\');
            makeFolder(path.substr(0, cut));
            writeBytes(path, item.second);
        }
    }
}

// The relative part is empty or ends with a backslash, so keys come out in the form writeTree
// takes. A folder that cannot be listed adds nothing below it and looks empty.
static void readBelow(const std::wstring& root, const std::wstring& relative, Tree& tree) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((L"\\\\?\\" + root + L"\\" + relative + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[relative + name + L"\\"] = "";
            // A link is recorded as a folder, but its content is not read, which also keeps a link
            // cycle from recursing forever.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                readBelow(root, relative + name + L"\\", tree);
            }
        } else {
            tree[relative + name] = readBytes(root + L"\\" + relative + name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

Tree readTree(const std::wstring& root) {
    Tree tree;
    readBelow(root, L"", tree);
    return tree;
}
