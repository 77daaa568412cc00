// Text functions on plain UTF-16 texts: comparison, bounded copy, tokens and
// numbers. An absent text is nullptr; a function that may yield no text
// returns an empty optional, which is not the same as an empty String.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "text/String.h"

// Characters before the terminator; 0 for an absent text.
uint32_t textLength(const wchar_t* text);

// -333 when a or b is absent; 1 a longer, -1 a shorter; equal lengths: 0 when
// identical (letter case counts), 2 otherwise. There is no alphabetical order.
int compareText(const wchar_t* a, const wchar_t* b);

// Copies at most `capacity` characters and a terminator (the destination needs
// capacity + 1); a longer text keeps its first capacity - 1. An absent text
// leaves the destination untouched and yields nullptr.
wchar_t* copyBounded(wchar_t* destination, const wchar_t* text, uint32_t capacity);

std::optional<String> concatText(const wchar_t* a, const wchar_t* b);

// The pieces one after the other (absent pieces count as empty): messages
// built from their fixed texts and the paths between them.
String joinTexts(std::initializer_list<const wchar_t*> pieces);

// The characters from `position` up to the next separator; the position then
// passes the separator (one beyond the length after the last token).
std::optional<String> nextToken(const wchar_t* text, wchar_t separator, uint32_t& position);

// Distance of the character from `position`, which moves just past it; -1 and
// the position unchanged when absent.
int findChar(const wchar_t* text, wchar_t c, uint32_t& position);

// `count` characters from `position`; the position then rests on the last one.
std::optional<String> substring(const wchar_t* text, uint32_t count, uint32_t& position);

std::optional<String> removeChar(const wchar_t* text, wchar_t c);

String intToText(int32_t value);
String uintToText(uint32_t value);

// Plain decimal with an optional leading minus; anything else gives 0. A
// number past what 32 bits hold never wraps: it is taken as the largest (or,
// below, the smallest) value they hold.
int32_t textToInt(const wchar_t* text);
