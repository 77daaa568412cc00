#include "text/LetterCase.h"

#include <windows.h>

#include <vector>

#include "text/Text.h"

std::optional<String> upperCopy(const wchar_t* text) {
    if (!text) return std::nullopt;
    // CharUpperBuffW on a copy: CharUpperW would take a short text's address
    // for a single character when its high word is zero, and any length works.
    std::vector<wchar_t> copy(text, text + wcslen(text));
    if (copy.empty()) return String();
    CharUpperBuffW(copy.data(), static_cast<DWORD>(copy.size()));
    return String(copy.data(), static_cast<uint32_t>(copy.size()));
}

void toUpper(String& text) {
    std::optional<String> upper = upperCopy(text.text());
    if (upper) text = std::move(*upper);
}

int compareTextIgnoreCase(const wchar_t* a, const wchar_t* b) {
    if (!a || !b) return -333;
    std::optional<String> upperA = upperCopy(a);
    std::optional<String> upperB = upperCopy(b);
    return compareText(upperA->orEmpty(), upperB->orEmpty());
}

std::wstring caseKey(const wchar_t* text, size_t length) {
    std::wstring key(text, length);
    if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

wchar_t upperChar(wchar_t c) {
    // With a zero high word CharUpperW converts the single character it holds.
    ULONG_PTR converted =
        reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c))));
    return static_cast<wchar_t>(converted & 0xFFFF);
}
