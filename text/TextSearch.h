// Text search and replacement with the restart rule: after a mismatch the walk
// goes on with the next character and never compares the mismatching one with
// the pattern's first character again. So 'aab' holds no 'ab', and a line
// dellog=500 holds no "log=". The configuration reader relies on that.
#pragma once

#include <cstdint>
#include <optional>

#include "text/String.h"

extern const wchar_t* const kErrorText;  // "$$error$$"

// On a match: position moves just past it and the result is the number of
// characters walked from the old position. Otherwise -1 (position set to the
// length when the walk ran, unchanged when it could not start).
int findText(const wchar_t* text, const wchar_t* pattern, bool matchCase, uint32_t& position);

// findText of before + pattern + after; a character 0 adds nothing.
int findKey(const wchar_t* text, const wchar_t* pattern, bool matchCase, wchar_t before,
            wchar_t after, uint32_t& position);

std::optional<String> replaceFirst(const wchar_t* text, const wchar_t* find,
                                   const wchar_t* replacement, bool matchCase,
                                   uint32_t& position);

std::optional<String> replaceAll(const wchar_t* text, const wchar_t* find,
                                 const wchar_t* replacement, bool matchCase, uint32_t& count,
                                 uint32_t start);
