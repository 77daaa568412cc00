// Letter case, search with the restart rule, and replacement.
#include <gtest/gtest.h>

#include <string>

#include "text/LetterCase.h"
#include "text/TextSearch.h"

namespace {

std::wstring textOf(const std::optional<String>& text) {
    return text ? std::wstring(text->orEmpty()) : std::wstring(L"<none>");
}

// An empty text gives an empty copy, an absent one gives no copy.
TEST(LetterCase, UpperCopyAndToUpper) {
    EXPECT_EQ(L"C:\\DATA\\\u00c4\u00d6\u00dc.TXT", textOf(upperCopy(L"c:\\data\\\u00e4\u00f6\u00fc.txt")));
    EXPECT_EQ(L"", textOf(upperCopy(L"")));
    EXPECT_FALSE(upperCopy(nullptr));
    // A text far beyond any fixed buffer.
    std::wstring longText(70000, L'q');
    // The length is checked along with the letters, since a shortened copy would not equal 70000
    // times Q.
    std::optional<String> upper = upperCopy(longText.c_str());
    ASSERT_TRUE(upper);
    EXPECT_EQ(std::wstring(70000, L'Q'), upper->orEmpty());

    String s(L"Mixed Case.Ini");
    toUpper(s);
    EXPECT_EQ(std::wstring(L"MIXED CASE.INI"), s.orEmpty());
    // An empty String hands a null text() to upperCopy, which returns nothing, and toUpper then
    // leaves the String as it is.
    String empty;
    toUpper(empty);
    EXPECT_TRUE(empty.isEmpty());
    // The single-character form has to agree with the copy on letters outside ASCII, and it
    // returns a character without case unchanged.
    EXPECT_EQ(L'\u00c4', upperChar(L'\u00e4'));
    EXPECT_EQ(L'1', upperChar(L'1'));
}

// Both sides are upper-cased before compareText sees them, so the codes are the same as there, and
// 2 means a difference that letter case does not explain.
TEST(LetterCase, CompareTextIgnoreCase) {
    struct Case { const wchar_t* a; const wchar_t* b; int expected; };
    const Case cases[] = {
        {L"config.INI", L"CONFIG.ini", 0}, {L"abc", L"abcd", -1}, {L"abcd", L"abc", 1},
        {L"abc", L"abd", 2},               {L"", L"", 0},         {nullptr, L"a", -333},
        {L"a", nullptr, -333},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, compareTextIgnoreCase(c.a, c.b));
}

// start is the position handed in and positionAfter the one handed back. expected is the number of
// characters walked from start to just past the match, or -1.
struct FindCase {
    const wchar_t* text;
    const wchar_t* pattern;
    bool matchCase;
    uint32_t start;
    int expected;
    uint32_t positionAfter;
};

// A character that breaks a partial match is used up and not tried as a new start. In aab the
// second a fails against b and is gone, so ab is not found. A failed walk leaves the position at
// the end of the text, 10 for dellog=500, while a search that cannot begin leaves it unchanged.
TEST(FindText, WalkPositionsAndRestartRule) {
    const FindCase cases[] = {
        {L"abc", L"bc", true, 0, 3, 3},
        {L"aab", L"ab", true, 0, -1, 3},           // restart rule: the second a is never a start
        {L"dellog=500", L"log=", false, 0, -1, 10}, // the configuration reader relies on this
        {L"log=500", L"log=", false, 0, 4, 4},
        {L"SOURCE=x", L"source=", false, 0, 7, 7},
        {L"SOURCE=x", L"source=", true, 0, -1, 8},
        {L"xxdest", L"dest=", false, 0, -1, 6},     // cut short by the end of the text
        {L"a;b;c", L"b", true, 2, 1, 3},            // walked from the old position
        {L"abab", L"ab", true, 1, 3, 4},
        {L"ab", L"abc", true, 0, -1, 0},            // pattern longer: position unchanged
        {L"abc", L"c", true, 3, -1, 3},             // position at the length: unchanged
        {L"abc", L"c", true, 7, -1, 7},
        {L"abc", L"", true, 0, -1, 0},              // an empty pattern finds nothing
    };
    for (const FindCase& c : cases) {
        // Each case gets a fresh position, because findText changes the one it is given.
        uint32_t position = c.start;
        EXPECT_EQ(c.expected, findText(c.text, c.pattern, c.matchCase, position))
            << c.text << " / " << c.pattern;
        EXPECT_EQ(c.positionAfter, position) << c.text << " / " << c.pattern;
    }
    uint32_t position = 0;
    EXPECT_EQ(-1, findText(nullptr, L"a", true, position));
    EXPECT_EQ(0u, position);
}

// The position just past one match is the start of the next search, so each result counts from
// there: 2 and again 2, though the second match ends at 4. The failed third search walks over c
// and stops at the length, 5.
TEST(FindText, SuccessiveSearchesGoOnFromThePosition) {
    const wchar_t* text = L"a\\b\\c";
    uint32_t position = 0;
    EXPECT_EQ(2, findText(text, L"\\", true, position));
    EXPECT_EQ(2u, position);
    EXPECT_EQ(2, findText(text, L"\\", true, position));
    EXPECT_EQ(4u, position);
    EXPECT_EQ(-1, findText(text, L"\\", true, position));
    EXPECT_EQ(5u, position);
}

// The characters given before and after become part of the pattern, and 0 means there is none. In
// the first case log= ends at 6, after two blanks and four characters. With a backslash on both
// sides ab is found only as a whole name, and the match ends past the second backslash, at 5.
TEST(FindKey, AddsBeforeAndAfterCharacters) {
    uint32_t position = 0;
    EXPECT_EQ(6, findKey(L"  LOG=1", L"log", false, 0, L'=', position));
    EXPECT_EQ(6u, position);
    position = 0;
    EXPECT_EQ(-1, findKey(L"dellog=500", L"log", false, 0, L'=', position));
    position = 0;
    EXPECT_EQ(5, findKey(L"a\\ab\\x", L"ab", false, L'\\', L'\\', position));
    position = 0;
    EXPECT_EQ(-1, findKey(L"C:\\aab\\x.txt", L"ab", false, 0, L'\\', position));  // restart rule
    position = 0;
    EXPECT_EQ(3, findKey(L"abc", L"abc", true, 0, 0, position));
}

// Three outcomes have to be kept apart: the new text, which may be empty, kErrorText when nothing
// was replaced, and no text for an absent input.
TEST(ReplaceFirst, ReplacesFirstMatchFromPosition) {
    uint32_t position = 0;
    EXPECT_EQ(L"D:\\dst\\a.txt",
              textOf(replaceFirst(L"C:\\src\\a.txt", L"C:\\src\\", L"D:\\dst\\", false, position)));
    EXPECT_EQ(6u, position);  // last character of the match, in the old text

    position = 0;
    EXPECT_EQ(L"D:\\dst\\a.txt",
              textOf(replaceFirst(L"c:\\SRC\\a.txt", L"C:\\src\\", L"D:\\dst\\", false, position)));
    position = 0;
    EXPECT_EQ(std::wstring(kErrorText),
              textOf(replaceFirst(L"c:\\SRC\\a.txt", L"C:\\src\\", L"D:\\dst\\", true, position)));

    // Starting at 2 passes over the dash at index 1, which stays in the result; the one at index 3
    // is replaced.
    position = 2;
    EXPECT_EQ(L"a-b+c", textOf(replaceFirst(L"a-b-c", L"-", L"+", true, position)));
    EXPECT_EQ(3u, position);
    position = 0;
    EXPECT_EQ(L"ac", textOf(replaceFirst(L"abc", L"b", L"", true, position)));

    position = 0;
    EXPECT_EQ(std::wstring(kErrorText), textOf(replaceFirst(L"abc", L"x", L"y", true, position)));
    // Unlike findText, which stops at the end of the text after a failed walk, a failed
    // replacement leaves the position at its old value.
    EXPECT_EQ(0u, position);
    position = 3;
    EXPECT_EQ(std::wstring(kErrorText), textOf(replaceFirst(L"abc", L"c", L"y", true, position)));
    position = 0;
    EXPECT_EQ(std::wstring(kErrorText), textOf(replaceFirst(L"", L"c", L"y", true, position)));
    EXPECT_FALSE(replaceFirst(nullptr, L"c", L"y", true, position));
}

// Text that was put in is not searched again: aaa with a replaced by aa stops at six letters and a
// count of 3. Text before the start is kept in the result, and no replacement at all gives
// kErrorText, not the old text.
TEST(ReplaceAll, CountsEveryReplacement) {
    struct Case {
        const wchar_t* text; const wchar_t* find; const wchar_t* replacement; uint32_t start;
        const wchar_t* expected; uint32_t count;
    };
    const Case cases[] = {
        {L"a-b-c", L"-", L"+", 0, L"a+b+c", 2},
        {L"a-b-c", L"#", L"+", 0, kErrorText, 0},
        {L"a-b-c", L"-", L"+", 2, L"a-b+c", 1},
        {L"a-b-c", L"-", L"+", 5, kErrorText, 0},
        {L"", L"-", L"+", 0, kErrorText, 0},
        {L"--", L"-", L"", 0, L"", 2},              // an empty replacement at the start
        {L"a--b", L"-", L"==", 0, L"a====b", 2},
        {L"C:\\src\\a.txt", L"c:\\SRC", L"D:\\dst", 0, L"D:\\dst\\a.txt", 1},
        {L"xax", L"x", L"yx", 0, L"yxayx", 2},      // a replacement ending with the find text
        {L"aaa", L"a", L"aa", 0, L"aaaaaa", 3},
    };
    for (const Case& c : cases) {
        // The count starts at 99 so that the cases expecting 0 prove it was written.
        uint32_t count = 99;
        EXPECT_EQ(std::wstring(c.expected), textOf(replaceAll(c.text, c.find, c.replacement, false, count, c.start)))
            << c.text << " / " << c.find;
        EXPECT_EQ(c.count, count) << c.text << " / " << c.find;
    }
    uint32_t count = 0;
    EXPECT_FALSE(replaceAll(nullptr, L"-", L"+", false, count, 0));
}

}  // namespace
