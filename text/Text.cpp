/*
 * Measures, compares, cuts and joins null-terminated wide texts and converts them to and from
 * decimal numbers. No state is kept between calls: the scanning functions take the caller's
 * position by reference and move it on success, so repeated calls walk one text. Lengths come from
 * textLength, which counts an absent text as 0, and both number formatters share digitsOf.
 */
#include "text/Text.h"

#include <cwchar>

uint32_t textLength(const wchar_t* text) {
    return text ? static_cast<uint32_t>(wcslen(text)) : 0;
}

int compareText(const wchar_t* a, const wchar_t* b) {
    // Two absent texts also land here, so they don't compare as equal.
    if (!a || !b) return -333;
    uint32_t lengthA = textLength(a);
    uint32_t lengthB = textLength(b);
    if (lengthA > lengthB) return 1;
    if (lengthA < lengthB) return -1;
    return wmemcmp(a, b, lengthA) == 0 ? 0 : 2;
}

wchar_t* copyBounded(wchar_t* destination, const wchar_t* text, uint32_t capacity) {
    if (!text) return nullptr;
    // A text of exactly `capacity` characters fits whole (its terminator lands
    // one place beyond the capacity); a longer one keeps capacity - 1.
    uint32_t i = 0;
    while (text[i] != 0 && i < capacity) {
        destination[i] = text[i];
        ++i;
    }
    // With capacity 4, "abcdef" stops at i = 4 and steps back to leave "abc", while "abcd" stays
    // whole. Capacity 0 still writes the terminator.
    if (text[i] != 0 && i > 0) --i;
    destination[i] = 0;
    return destination;
}

std::optional<String> concatText(const wchar_t* a, const wchar_t* b) {
    if (!a && !b) return std::nullopt;
    String joined(a);
    joined.append(b);
    return joined;
}

std::optional<String> nextToken(const wchar_t* text, wchar_t separator, uint32_t& position) {
    uint32_t n = textLength(text);
    if (n == 0 || position >= n) return std::nullopt;
    uint32_t end = position;
    while (end < n && text[end] != separator) ++end;
    // Adjacent separators give an empty token, so "a,,b" yields "a", "" and "b"; "a," yields only
    // "a", as the position then equals the length.
    String token(text + position, end - position);
    position = end + 1;
    return token;
}

int findChar(const wchar_t* text, wchar_t c, uint32_t& position) {
    uint32_t n = textLength(text);
    if (n == 0 || position >= n) return -1;
    for (uint32_t i = position; i < n; ++i) {
        if (text[i] == c) {
            int distance = static_cast<int>(i - position);
            position = i + 1;
            return distance;
        }
    }
    return -1;
}

std::optional<String> substring(const wchar_t* text, uint32_t count, uint32_t& position) {
    if (!text || count == 0) return std::nullopt;
    // Added in 64 bits, so a large position or count can't wrap round and pass the bounds check.
    uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > textLength(text)) return std::nullopt;
    String piece(text + position, count);
    // From position 2, three characters of "abcdef" give "cde" and leave position at 4; add 1
    // before reading on.
    position = position + count - 1;
    return piece;
}

std::optional<String> removeChar(const wchar_t* text, wchar_t c) {
    if (!text) return std::nullopt;
    String result;
    for (const wchar_t* at = text; *at; ++at) {
        if (*at != c) result.appendChar(*at);
    }
    return result;
}

static String digitsOf(uint32_t value, bool negative) {
    // Room for a sign, ten digits and the terminator, filled from the back.
    wchar_t digits[12];
    int at = 11;
    digits[at] = 0;
    // The body runs once even for 0, which gives "0".
    do {
        digits[--at] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) digits[--at] = L'-';
    return String(digits + at);
}

String intToText(int32_t value) {
    // Through unsigned arithmetic so that the most negative value has digits too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return digitsOf(magnitude, value < 0);
}

String uintToText(uint32_t value) { return digitsOf(value, false); }

int32_t textToInt(const wchar_t* text) {
    if (!text || !*text) return 0;
    bool negative = text[0] == L'-';
    const wchar_t* at = negative ? text + 1 : text;
    if (!*at) return 0;
    // Counted up to one past the largest magnitude, then held there: so many
    // digits can never wrap round to a small or negative number.
    const int64_t limit = negative ? 2147483648ll : 2147483647ll;
    int64_t value = 0;
    for (; *at; ++at) {
        if (*at < L'0' || *at > L'9') return 0;
        value = value * 10 + (*at - L'0');
        // Holding the value here on each digit also keeps the next multiplication within 64 bits.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

String joinTexts(std::initializer_list<const wchar_t*> pieces) {
    String text;
    for (const wchar_t* piece : pieces) text.append(piece);
    return text;
}
