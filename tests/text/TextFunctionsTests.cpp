// The text functions that every subsystem calls: comparison, bounded copy,
// tokens, characters, pieces and numbers.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/Text.h"

namespace {

// An absent result turns into a marker text, so that a failed expectation tells it apart from a
// result that is present but empty.
std::wstring textOf(const std::optional<String>& text) {
    return text ? std::wstring(text->orEmpty()) : std::wstring(L"<none>");
}

// The result is a code, not an order to sort by: -1 when a is shorter, 1 when it is longer, 2 when
// the lengths agree but a character differs, 0 when equal, and -333 when either side is absent.
TEST(CompareText, LengthDecidesThenExactCharacters) {
    struct Case { const wchar_t* a; const wchar_t* b; int expected; };
    const Case cases[] = {
        {L"abc", L"abd", 2},   {L"ab", L"abc", -1}, {L"abc", L"ab", 1},
        {L"", L"", 0},         {L"abc", L"abc", 0}, {L"Log", L"log", 2},
        {nullptr, L"a", -333}, {L"a", nullptr, -333}, {nullptr, nullptr, -333},
        {L"zz", L"aa", 2},  // no alphabetical order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, compareText(c.a, c.b))
            << (c.a ? c.a : L"<none>") << " / " << (c.b ? c.b : L"<none>");
    }
}

// The capacity counts characters without the terminator, so abcd fits a capacity of 4 and takes
// five cells. A longer source is cut to one character less than the capacity: abcde gives abc.
// With capacity 0 the terminator alone is written.
TEST(CopyBounded, WholeUpToCapacityElseCapacityMinusOne) {
    struct Case { const wchar_t* source; uint32_t capacity; const wchar_t* expected; };
    const Case cases[] = {
        {L"yesterday", 4, L"yes"}, {L"abcd", 4, L"abcd"}, {L"abcde", 4, L"abc"},
        {L"ab", 4, L"ab"},         {L"", 4, L""},          {L"\\\\?\\", 4, L"\\\\?\\"},
        {L"x", 1, L"x"},           {L"xy", 1, L""},        {L"abc", 0, L""},
    };
    for (const Case& c : cases) {
        wchar_t destination[16];
        // No source contains the filler, so a character written too far is noticed. The largest
        // capacity is 4, which keeps the checked index well inside the 16 cells.
        wmemset(destination, L'#', 16);
        EXPECT_EQ(destination, copyBounded(destination, c.source, c.capacity));
        EXPECT_EQ(std::wstring(c.expected), destination) << c.source << " cap " << c.capacity;
        // Nothing is written past the terminator (capacity + 1 characters at most).
        EXPECT_EQ(L'#', destination[c.capacity + 1]);
    }
}

// The null result is the caller's only sign that nothing was copied, as the old text stays in
// place.
TEST(CopyBounded, AbsentSourceLeavesDestinationUntouched) {
    wchar_t destination[8] = L"keep";
    EXPECT_EQ(nullptr, copyBounded(destination, nullptr, 4));
    EXPECT_EQ(std::wstring(L"keep"), destination);
}

// The result is absent only when both sides are; two empty texts still give a text.
TEST(ConcatText, AbsentSideCountsAsEmpty) {
    EXPECT_EQ(L"ab", textOf(concatText(L"a", L"b")));
    EXPECT_EQ(L"a", textOf(concatText(L"a", nullptr)));
    EXPECT_EQ(L"b", textOf(concatText(nullptr, L"b")));
    EXPECT_FALSE(concatText(nullptr, nullptr));
    EXPECT_TRUE(concatText(L"", L""));
}

// After a token the position stands just past its separator. The last token has none, so the
// position goes to the length plus one: 4 for a;b with its three characters. That value marks the
// end, and further calls leave it alone.
TEST(NextToken, PositionPassesSeparatorAndEndsBeyondLength) {
    uint32_t position = 0;
    EXPECT_EQ(L"a", textOf(nextToken(L"a;b", L';', position)));
    EXPECT_EQ(2u, position);
    EXPECT_EQ(L"b", textOf(nextToken(L"a;b", L';', position)));
    EXPECT_EQ(4u, position);
    EXPECT_FALSE(nextToken(L"a;b", L';', position));
    EXPECT_EQ(4u, position);

    position = 0;
    // A separator right at the position yields an empty token that is present, unlike the absent
    // one at the end. A loop over tokens must therefore test for presence, not for text.
    std::optional<String> empty = nextToken(L";x", L';', position);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(1u, position);

    // An event record as the processor splits it.
    position = 0;
    EXPECT_EQ(L"ren", textOf(nextToken(L"ren*old.txt*new.txt", L'*', position)));
    EXPECT_EQ(L"old.txt", textOf(nextToken(L"ren*old.txt*new.txt", L'*', position)));
    EXPECT_EQ(L"new.txt", textOf(nextToken(L"ren*old.txt*new.txt", L'*', position)));
    // The record has 19 characters, so the position after the last token is 20.
    EXPECT_EQ(20u, position);

    position = 0;
    // An empty text holds no token at all, not one empty token, and the position does not move.
    EXPECT_FALSE(nextToken(L"", L';', position));
    EXPECT_FALSE(nextToken(nullptr, L';', position));
    EXPECT_EQ(0u, position);
}

// The result is the distance from the old position, not an index into the text. From position 2
// the next backslash is at index 5, which gives 3 and moves the position to 6. A failed search
// leaves the position where it was.
TEST(FindChar, DistanceAndPositionJustPast) {
    uint32_t position = 0;
    EXPECT_EQ(0, findChar(L"\\\\srv\\share", L'\\', position));
    EXPECT_EQ(1u, position);
    EXPECT_EQ(0, findChar(L"\\\\srv\\share", L'\\', position));
    EXPECT_EQ(2u, position);
    EXPECT_EQ(3, findChar(L"\\\\srv\\share", L'\\', position));
    EXPECT_EQ(6u, position);
    EXPECT_EQ(-1, findChar(L"\\\\srv\\share", L'\\', position));
    EXPECT_EQ(6u, position);

    position = 3;
    EXPECT_EQ(-1, findChar(L"abc", L'a', position));  // position at the length
    EXPECT_EQ(3u, position);
    position = 0;
    EXPECT_EQ(-1, findChar(L"", L'a', position));
    EXPECT_EQ(-1, findChar(nullptr, L'a', position));
    EXPECT_EQ(0u, position);
}

// Afterwards the position is on the last character taken, not past it: 2 + 3 - 1 = 4. A caller
// that goes on reading has to add one first.
TEST(Substring, TakesCountAndRestsOnLastCharacter) {
    uint32_t position = 2;
    EXPECT_EQ(L"cde", textOf(substring(L"abcdef", 3, position)));
    EXPECT_EQ(4u, position);

    position = 3;
    EXPECT_EQ(L"def", textOf(substring(L"abcdef", 3, position)));  // exactly to the end
    EXPECT_EQ(5u, position);

    struct Case { const wchar_t* text; uint32_t count; uint32_t position; };
    // Refused are a piece running past the end (3 + 4 is more than 6), a count of zero, an absent
    // text, and a position whose sum with the count wraps round to 0 in 32 bits. None of them
    // moves the position.
    const Case refused[] = {
        {L"abcdef", 4, 3}, {L"abcdef", 0, 0}, {nullptr, 1, 0}, {L"abc", 1, 0xFFFFFFFFu},
    };
    for (const Case& c : refused) {
        uint32_t at = c.position;
        EXPECT_FALSE(substring(c.text, c.count, at));
        EXPECT_EQ(c.position, at);
    }
}

// Removing every character leaves an empty text that is present; only an absent input gives an
// absent result.
TEST(RemoveChar, EveryOccurrence) {
    EXPECT_EQ(L"abc", textOf(removeChar(L"a\"b\"c\"", L'"')));
    EXPECT_EQ(L"", textOf(removeChar(L"", L'"')));
    EXPECT_EQ(L"", textOf(removeChar(L"\"\"", L'"')));
    EXPECT_FALSE(removeChar(nullptr, L'"'));
}

// INT_MIN is a case of its own because its magnitude does not fit a positive int32_t. The unsigned
// 3000000000 lies above INT_MAX and would come out negative if it passed through a signed value.
TEST(Numbers, ToText) {
    struct Case { int32_t value; const wchar_t* expected; };
    const Case cases[] = {{0, L"0"}, {-7, L"-7"}, {1024, L"1024"},
                          {INT_MAX, L"2147483647"}, {INT_MIN, L"-2147483648"}};
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.expected), intToText(c.value).orEmpty());
    EXPECT_EQ(std::wstring(L"0"), uintToText(0).orEmpty());
    EXPECT_EQ(std::wstring(L"4294967295"), uintToText(0xFFFFFFFFu).orEmpty());
    EXPECT_EQ(std::wstring(L"3000000000"), uintToText(3000000000u).orEmpty());
}

// Anything but digits with an optional leading minus gives 0, so the result alone cannot tell a
// refused text from a real zero. 4294967297 is 2^32 + 1 and would become 1 if it wrapped. Leading
// zeros must not count towards the limit, however many there are.
TEST(Numbers, FromTextOnlyPlainDecimal) {
    struct Case { const wchar_t* text; int32_t expected; };
    const Case cases[] = {
        {L"1024", 1024}, {L"-15", -15}, {L"0", 0},  {L"007", 7},
        {L" 12", 0},     {L"12 KB", 0}, {L"-", 0},  {L"+5", 0},
        {L"1-2", 0},     {L"", 0},      {nullptr, 0}, {L"2147483647", INT_MAX},
        // Past 32 bits: held at the ends, never wrapped round.
        {L"2147483648", INT_MAX}, {L"4294967297", INT_MAX}, {L"99999999999999999999999999", INT_MAX},
        {L"-2147483648", INT_MIN}, {L"-2147483649", INT_MIN}, {L"-99999999999999999999999999", INT_MIN},
        {L"00000000000000000000000000012", 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, textToInt(c.text)) << (c.text ? c.text : L"<none>");
    }
}

}  // namespace
