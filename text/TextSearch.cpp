// Text search and replacement. Every search walks the text once with a count
// of matched pattern characters that drops to 0 on a mismatch; the
// mismatching character is not tried again as the start of a match (the
// restart rule). The configuration reader depends on the misses this causes.
#include "text/TextSearch.h"

#include <cwchar>

#include "text/LetterCase.h"
#include "text/Text.h"

const wchar_t* const kErrorText = L"$$error$$";

static bool sameChar(wchar_t a, wchar_t b, bool matchCase) {
    return matchCase ? a == b : upperChar(a) == upperChar(b);
}

// Walks `text` from `start`; on a full match yields the index just past it,
// else -1. An empty pattern never matches.
static int64_t walkForMatch(const wchar_t* text, uint32_t n, const wchar_t* pattern, uint32_t m,
                            bool matchCase, uint32_t start) {
    if (m == 0) return -1;
    uint32_t k = 0;
    for (uint32_t i = start; i < n; ++i) {
        k = sameChar(text[i], pattern[k], matchCase) ? k + 1 : 0;
        if (k == m) return static_cast<int64_t>(i) + 1;
    }
    return -1;
}

int findText(const wchar_t* text, const wchar_t* pattern, bool matchCase, uint32_t& position) {
    if (!text) return -1;
    uint32_t n = textLength(text);
    uint32_t m = textLength(pattern);
    if (m == 0 || m > n || position >= n) return -1;
    int64_t past = walkForMatch(text, n, pattern, m, matchCase, position);
    if (past < 0) {
        position = n;
        return -1;
    }
    int walked = static_cast<int>(past - position);
    position = static_cast<uint32_t>(past);
    return walked;
}

int findKey(const wchar_t* text, const wchar_t* pattern, bool matchCase, wchar_t before,
            wchar_t after, uint32_t& position) {
    String key;
    if (before != 0) key.appendChar(before);
    key.append(pattern);
    if (after != 0) key.appendChar(after);
    return findText(text, key.orEmpty(), matchCase, position);
}

std::optional<String> replaceFirst(const wchar_t* text, const wchar_t* find,
                                   const wchar_t* replacement, bool matchCase,
                                   uint32_t& position) {
    if (!text) return std::nullopt;
    uint32_t n = textLength(text);
    uint32_t m = textLength(find);
    if (position >= n) return String(kErrorText);
    int64_t past = walkForMatch(text, n, find, m, matchCase, position);
    if (past < 0) return String(kErrorText);
    uint32_t end = static_cast<uint32_t>(past);  // e + 1
    String result(text, end - m);
    result.append(replacement);
    result.append(text + end);
    position = end - 1;
    return result;
}

std::optional<String> replaceAll(const wchar_t* text, const wchar_t* find,
                                 const wchar_t* replacement, bool matchCase, uint32_t& count,
                                 uint32_t start) {
    if (!text) return std::nullopt;
    count = 0;
    if (start >= textLength(text)) return String(kErrorText);
    uint32_t findLength = textLength(find);
    uint32_t replacementLength = textLength(replacement);
    String work(text);
    uint32_t position = start;
    for (;;) {
        std::optional<String> replaced =
            replaceFirst(work.orEmpty(), find, replacement, matchCase, position);
        if (replaced->equals(kErrorText)) return count == 0 ? String(kErrorText) : work;
        ++count;
        work = std::move(*replaced);
        // Go on from the last character of the inserted replacement.
        int64_t next = static_cast<int64_t>(position) - findLength + replacementLength;
        if (next < 0) next = 0;  // an empty replacement at the very start
        position = static_cast<uint32_t>(next);
        // A one-character find that ends the replacement would be found again
        // at once, for ever: step over it.
        if (findLength == 1 && replacementLength > 0 &&
            sameChar(work.charAt(position), find[0], matchCase)) {
            ++position;
        }
        if (position >= work.length()) return work;
    }
}
