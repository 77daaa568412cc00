// Letter case, by the user's language rules (CharUpperW).
#pragma once

#include <optional>
#include <string>

#include "text/String.h"

std::optional<String> upperCopy(const wchar_t* text);  // no text for an absent text
void toUpper(String& text);

// -333 when a or b is absent, else compareText of both upper-cased copies.
int compareTextIgnoreCase(const wchar_t* a, const wchar_t* b);

// The text upper-cased by the user's language rules, as a key for names and
// paths compared ignoring case.
std::wstring caseKey(const wchar_t* text, size_t length);
inline std::wstring caseKey(const std::wstring& text) { return caseKey(text.data(), text.size()); }
inline std::wstring caseKey(const String& text) { return caseKey(text.orEmpty(), text.length()); }

// CharUpperW of one character.
wchar_t upperChar(wchar_t c);
