/*
 * Converts between a list of lines and one UTF-16 file. Reading loads the whole file into memory,
 * checks its size first, and only then splits it at line feeds. Writing builds the whole text in
 * memory before touching the disk. An empty list and a missing file stand for each other in both
 * directions, while empty lines inside a list are lost when it is read back.
 */
#include "base/StateFile.h"

#include <string>

#include "base/ItemAccess.h"

static const wchar_t kByteOrderMark = 0xFEFF;
static const wchar_t kTemporaryEnd[] = L".new";  // held.txt.new: beside it, on the same volume

//--- reading

static bool readWhole(HANDLE file, std::wstring& text, DWORD& error) {
    LARGE_INTEGER size = {};
    // The limit also keeps the byte count below within a DWORD.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 256ll * 1024 * 1024) {
        error = GetLastError() ? GetLastError() : ERROR_FILE_TOO_LARGE;
        return false;
    }
    // The division drops an odd last byte: a file of 7 bytes gives 3 characters, and 6 bytes are
    // read.
    text.assign(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD read = 0;
    if (bytes > 0 && (!ReadFile(file, &text[0], bytes, &read, nullptr) || read != bytes)) {
        error = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
        return false;
    }
    return true;
}

bool readStateFile(const String& path, std::vector<String>& lines, DWORD& error) {
    lines.clear();
    error = 0;
    HANDLE file = openFile(path.orEmpty(), GENERIC_READ, FILE_SHARE_READ, false);
    if (!file) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) error = 0;
        return error == 0;
    }
    std::wstring text;
    bool read = readWhole(file, text, error);
    CloseHandle(file);
    if (!read) return false;
    size_t start = !text.empty() && text[0] == kByteOrderMark ? 1 : 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        // For "a", CR LF, CR LF, "b" the first pass has end 2 and stop 1 and stores "a"; the
        // second has start and stop both 3 and stores nothing; the last takes end from the text's
        // size and stores "b".
        size_t stop = end > start && text[end - 1] == L'\r' ? end - 1 : end;
        if (stop > start) lines.push_back(String(text.data() + start, static_cast<uint32_t>(stop - start)));
        start = end + 1;
    }
    return true;
}

//--- writing

static DWORD writeAll(HANDLE file, const std::wstring& text) {
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    if (!WriteFile(file, text.data(), bytes, &written, nullptr)) return GetLastError();
    return written == bytes ? 0 : ERROR_WRITE_FAULT;
}

DWORD writeStateFile(const String& path, const std::vector<String>& lines) {
    if (lines.empty()) {
        if (DeleteFileW(path.orEmpty()) || GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
        return GetLastError();
    }
    std::wstring text(1, kByteOrderMark);
    for (const String& line : lines) {
        text.append(line.orEmpty(), line.length());
        text.append(L"\r\n");
    }
    String temporary = path;
    temporary.append(kTemporaryEnd);
    // CREATE_ALWAYS empties a temporary file that an interrupted write left behind.
    HANDLE file = createUnshared(temporary.orEmpty(), GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = writeAll(file, text);
    // On the disk before the rename makes it the file: a power cut must not
    // leave a new name over missing content.
    if (!error && !FlushFileBuffers(file)) error = GetLastError();
    CloseHandle(file);
    // Skipped after a failed write or flush, so incomplete content never takes the real name.
    if (!error && !MoveFileExW(temporary.orEmpty(), path.orEmpty(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error) DeleteFileW(temporary.orEmpty());
    return error;
}
