#include "config/PathNormalisation.h"

#include <string>

#include <windows.h>

#include "text/Paths.h"

static bool blanksOnly(const String& text) {
    for (uint32_t i = 0; i < text.length(); ++i) {
        if (text.charAt(i) != L' ') return false;
    }
    return true;
}

// The plain form: "/" as "\", and the long-path and device prefixes taken off
// (\\?\C:\a -> C:\a, \\?\UNC\srv\share -> \\srv\share).
static std::wstring plainFormOf(const String& configured) {
    std::wstring text(configured.orEmpty(), configured.length());
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
    }
    String plain = plainForm(text.c_str());
    return std::wstring(plain.orEmpty(), plain.length());
}

static bool isDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The length of the root: 2 for C:\..., that of \\server\share for a UNC path,
// 0 for a path that is not full.
static size_t rootLength(const std::wstring& path) {
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\') return 2;
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return 0;
    size_t serverEnd = path.find(L'\\', 2);
    if (serverEnd == std::wstring::npos || serverEnd == 2) return 0;
    size_t shareEnd = path.find(L'\\', serverEnd + 1);
    if (shareEnd == std::wstring::npos) shareEnd = path.size();
    return shareEnd > serverEnd + 1 ? shareEnd : 0;
}

static std::wstring fullPathOf(const std::wstring& path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::wstring();
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed) return std::wstring();
    full.resize(length);
    return full;
}

static bool validNameCharacter(wchar_t c) {
    return c >= 0x20 && wcschr(L"<>:\"|?*", c) == nullptr;
}

// root + each component without its trailing dots and blanks; false when a
// component holds a character that no name may hold.
static bool rebuild(const std::wstring& full, size_t root, std::wstring& path) {
    path = full.substr(0, root);
    size_t start = root;
    while (start < full.size()) {
        size_t end = full.find(L'\\', start);
        if (end == std::wstring::npos) end = full.size();
        std::wstring component = full.substr(start, end - start);
        while (!component.empty() && (component.back() == L'.' || component.back() == L' ')) {
            component.pop_back();
        }
        for (wchar_t c : component) {
            if (!validNameCharacter(c)) return false;
        }
        if (!component.empty()) path += L"\\" + component;
        start = end + 1;
    }
    if (path.size() == root) path += L"\\";  // a drive or share root keeps its backslash
    return true;
}

// A path wholly in double quotes, as Explorer's "Copy as path" gives it,
// without them: no name may hold a quote, so they cannot be part of it.
// Blanks after the closing quote go with it, as they would at a path's end.
static String unquoted(const String& configured) {
    uint32_t end = configured.length();
    while (end > 0 && configured.charAt(end - 1) == L' ') --end;
    if (end < 2 || configured.charAt(0) != L'"' || configured.charAt(end - 1) != L'"') return configured;
    return String(configured.orEmpty() + 1, end - 2);
}

NormalisedPath normalisedPath(const String& configured) {
    NormalisedPath result = {configured, PathUsable};
    String path = unquoted(configured);
    if (blanksOnly(path)) {
        result.problem = PathEmpty;
        return result;
    }
    std::wstring plain = plainFormOf(path);
    if (rootLength(plain) == 0) {
        // GetFullPathNameW would take it from the working folder.
        result.problem = PathRelative;
        return result;
    }
    std::wstring full = fullPathOf(plain);
    size_t root = rootLength(full);  // 0 for a device path (\\.\CON)
    std::wstring rebuilt;
    if (root == 0 || !rebuild(full, root, rebuilt)) {
        result.problem = PathInvalid;
        return result;
    }
    if (rebuilt.size() > kMaxFolderPathLength) {
        result.problem = PathTooLong;
        return result;
    }
    result.path = String(rebuilt.c_str(), static_cast<uint32_t>(rebuilt.size()));
    return result;
}
