/*
 * Builds and undoes the long form of a path, cuts paths into pieces, and compares them by whole
 * names without regard to letter case. The pieces come from scanning for backslashes from either
 * end. Comparison has two ways: pathKey makes a normalised text from which folderKeysAbove derives
 * the folders, while depthInFolder walks two paths side by side without building anything. No
 * state is kept between calls, but a failed long form is reported as the text kErrorText, which
 * callers have to test for.
 */
#include "text/Paths.h"

#include <cwchar>

#include "text/LetterCase.h"
#include "text/Text.h"

static const wchar_t* const kLongPrefix = L"\\\\?\\";
// After UNC a path \\srv\share brings two backslashes where one belongs, so \\?\UNC\\srv\share
// becomes \\?\UNC\srv\share. A path with fewer leading backslashes does not contain this text, and
// the replacement fails.
static const wchar_t* const kUncFind = L"\\\\?\\UNC\\\\";
static const wchar_t* const kUncReplacement = L"\\\\?\\UNC\\";

String longPath(const wchar_t* path) {
    String plain(path);
    if (plain.charAt(1) == L':') {
        String result(kLongPrefix);
        result.append(plain);
        return result;
    }
    // \\?\UNC followed by \\server\share\...: the two leading backslashes of
    // the path become the one after UNC. Anything not starting with two
    // backslashes holds no such text and gives "$$error$$".
    String built(kLongPrefix);
    built.append(L"UNC");
    built.append(plain);
    uint32_t position = 0;
    std::optional<String> result =
        replaceFirst(built.orEmpty(), kUncFind, kUncReplacement, false, position);
    return result ? *result : String(kErrorText);
}

String withBackslash(String path) {
    path.ensureTrailingBackslash();
    return path;
}

// Index of the last `c` before `end`, or -1.
static int64_t lastIndexOf(const String& text, wchar_t c, uint32_t end) {
    // The test comes before the decrement, so index 0 is still looked at and the unsigned counter
    // is not used after it wraps.
    for (uint32_t i = end; i-- > 0;) {
        if (text.charAt(i) == c) return i;
    }
    return -1;
}

static String tailFrom(const String& text, uint32_t start) {
    return start < text.length() ? String(text.text() + start) : String();
}

String parentFolder(const String& path) {
    int64_t slash = lastIndexOf(path, L'\\', path.length());
    return slash < 0 ? String() : String(path.text(), static_cast<uint32_t>(slash));
}

String fileName(const String& path) {
    uint32_t end = path.length();
    if (end > 0 && path.charAt(end - 1) == L'\\') --end;
    int64_t slash = lastIndexOf(path, L'\\', end);
    if (slash < 0) return String();
    uint32_t start = static_cast<uint32_t>(slash) + 1;
    return String(path.text() + start, end - start);
}

// Folder names are not set apart, so C:\v1.2\file gives 2\file.
String extension(const String& path) {
    int64_t dot = lastIndexOf(path, L'.', path.length());
    return dot < 0 ? String() : tailFrom(path, static_cast<uint32_t>(dot) + 1);
}

String fromFourthChar(const String& path) { return tailFrom(path, 3); }

// The fourth backslash ends the share name. In \\srv\share\a\b the position goes 1, 2, 6, 12, and
// the tail from 12 is a\b.
String afterUncRoot(const String& path) {
    uint32_t position = 0;
    for (int found = 0; found < 4; ++found) {
        if (findChar(path.text(), L'\\', position) < 0) return String(kErrorText);
    }
    return tailFrom(path, position);
}

String folderStructureSuffix(const String& sourceFolder) {
    if (sourceFolder.length() <= 3) return String();
    if (sourceFolder.charAt(1) == L':') return fromFourthChar(sourceFolder);
    // A share root (\\server\share) has no folder below it, like a drive root.
    String rest = afterUncRoot(sourceFolder);
    return rest.equals(kErrorText) ? String() : rest;
}

std::optional<String> uncRoot(const wchar_t* path) {
    uint32_t position = 0;
    uint32_t lastSlash = 0;
    bool any = false;
    for (int found = 0; found < 4 && findChar(path, L'\\', position) >= 0; ++found) {
        // findChar stops one past the backslash, so its index is one less. For \\srv\share\a\b the
        // fourth is at 11, and the first 11 characters are the root.
        lastSlash = position - 1;
        any = true;
    }
    if (!any || lastSlash == 0) return std::nullopt;
    return String(path, lastSlash);
}

bool toLongPath(const wchar_t* path, String& longForm) {
    // longForm is overwritten even when the result is false and then holds kErrorText.
    longForm = longPath(path ? path : L"");
    return !longForm.equals(kErrorText);
}

String plainForm(const wchar_t* path) {
    const wchar_t* text = path ? path : L"";
    // The tests run left to right and stop at the terminator, so a text shorter than four
    // characters is not read past its end.
    bool prefixed = text[0] == L'\\' && text[1] == L'\\' && (text[2] == L'?' || text[2] == L'.') && text[3] == L'\\';
    if (!prefixed) return String(text);
    const wchar_t* rest = text + 4;
    if (_wcsnicmp(rest, L"UNC\\", 4) != 0) return String(rest);
    String plain(L"\\");
    plain.append(rest + 3);  // from the backslash before the server
    return plain;
}

static uint32_t lengthWithoutTrailingBackslash(const String& path, uint32_t shortest) {
    uint32_t length = path.length();
    while (length > shortest && path.charAt(length - 1) == L'\\') --length;
    return length;
}

String withoutTrailingBackslash(const String& path) {
    return String(path.orEmpty(), lengthWithoutTrailingBackslash(path, 0));
}

String withoutTrailingBackslashKeepingRoot(const String& path) {
    return String(path.orEmpty(), lengthWithoutTrailingBackslash(path, 3));
}

static void dropTrailingDotsAndBlanks(std::wstring& key, size_t componentStart) {
    while (key.size() > componentStart && (key.back() == L'.' || key.back() == L' ')) key.pop_back();
}

std::wstring pathKey(const wchar_t* path) {
    std::wstring key;
    size_t componentStart = 0;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\') {
            // The name has to be trimmed before its backslash is added. A name of dots alone
            // vanishes, and the next line then drops its backslash too: C:\.\a gives C:\A.
            dropTrailingDotsAndBlanks(key, componentStart);
            if (!key.empty() && key.back() == L'\\') continue;
            key.push_back(L'\\');
            componentStart = key.size();
            continue;
        }
        key.push_back(upperChar(*c));
    }
    dropTrailingDotsAndBlanks(key, componentStart);
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    return key;
}

std::vector<std::wstring> folderKeysAbove(const std::wstring& key) {
    std::vector<std::wstring> folders;
    // Stopping at index 0 keeps the leading backslash of \SRV\SHARE from yielding an empty folder,
    // and keeps end - 1 from wrapping.
    for (size_t end = key.rfind(L'\\'); end != std::wstring::npos && end > 0; end = key.rfind(L'\\', end - 1)) {
        folders.push_back(key.substr(0, end));
    }
    return folders;
}

//--- a path in a folder

static const wchar_t* skipBackslashes(const wchar_t* text) {
    while (*text == L'\\') ++text;
    return text;
}

static bool componentEnds(wchar_t c) { return c == L'\\' || c == 0; }

// Compares the components at `path` and `folder` (ignoring case) and moves
// both past them; false when they differ.
static bool sameComponent(const wchar_t*& path, const wchar_t*& folder) {
    for (; !componentEnds(*folder); ++path, ++folder) {
        // A path name that ends first, such as da against data, differs at once.
        if (*path != *folder && (componentEnds(*path) || upperChar(*path) != upperChar(*folder))) return false;
    }
    // The folder's name has ended, so the path's must end here too; otherwise data2 would match
    // data.
    return componentEnds(*path);
}

int depthInFolder(const wchar_t* path, const wchar_t* folder) {
    const wchar_t* p = path ? path : L"";
    const wchar_t* f = folder ? folder : L"";
    const wchar_t* pathStart = skipBackslashes(p);
    const wchar_t* folderStart = skipBackslashes(f);
    if (pathStart - p != folderStart - f) return -1;  // UNC, rooted and relative never meet
    p = pathStart;
    for (f = folderStart; *f; f = skipBackslashes(f), p = skipBackslashes(p)) {
        if (!sameComponent(p, f)) return -1;
    }
    int depth = 0;
    for (p = skipBackslashes(p); *p; p = skipBackslashes(p)) {
        ++depth;
        while (!componentEnds(*p)) ++p;
    }
    return depth;
}
