#include "config/NearestKey.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/SettingKeys.h"
#include "text/LetterCase.h"

// Longer words are no key: the distance is not worth working out.
static const size_t kLongestWord = 40;

int editDistance(const wchar_t* a, const wchar_t* b) {
    std::wstring s = caseKey(std::wstring(a));
    std::wstring t = caseKey(std::wstring(b));
    // Three rows of the usual table: this one, the one before, the one before that.
    std::vector<int> before2(t.size() + 1), before(t.size() + 1), row(t.size() + 1);
    for (size_t k = 0; k <= t.size(); ++k) before[k] = static_cast<int>(k);
    for (size_t i = 1; i <= s.size(); ++i) {
        row[0] = static_cast<int>(i);
        for (size_t k = 1; k <= t.size(); ++k) {
            int change = s[i - 1] == t[k - 1] ? 0 : 1;
            row[k] = std::min({before[k] + 1, row[k - 1] + 1, before[k - 1] + change});
            if (i > 1 && k > 1 && s[i - 1] == t[k - 2] && s[i - 2] == t[k - 1]) {
                row[k] = std::min(row[k], before2[k - 2] + 1);
            }
        }
        before2.swap(before);
        before.swap(row);
    }
    return before[t.size()];
}

static bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
static bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The words a key may have been meant by: the text before the first "=" (all
// of the line without one), without the blanks around it; and the letters the
// line begins with (the key of "source C:\Data" or "log:yes").
static std::vector<std::wstring> candidateWords(const wchar_t* line) {
    std::wstring text(line);
    size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    size_t equals = text.find(L'=', start);
    size_t end = equals == std::wstring::npos ? text.size() : equals;
    while (end > start && isBlank(text[end - 1])) --end;
    std::vector<std::wstring> words;
    if (end > start && end - start <= kLongestWord) words.push_back(text.substr(start, end - start));
    size_t letters = start;
    while (letters < text.size() && isLetter(text[letters])) ++letters;
    if (letters > start && letters - start <= kLongestWord) words.push_back(text.substr(start, letters - start));
    return words;
}

const wchar_t* nearestKey(const wchar_t* line) {
    const wchar_t* nearest = nullptr;
    int nearestDistance = 0;
    for (const std::wstring& word : candidateWords(line)) {
        for (size_t i = 0; i < kSettingKeyCount; ++i) {
            const wchar_t* key = kSettingKeys[i].key;
            int close = std::wstring(key).size() >= 6 ? 2 : 1;
            int distance = editDistance(word.c_str(), key);
            if (distance > close || (nearest && distance >= nearestDistance)) continue;
            nearest = key;
            nearestDistance = distance;
        }
    }
    return nearest;
}
