// String: value semantics, the empty String without a buffer, and the small
// editing operations paths are built with.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/String.h"

namespace {

// orEmpty() stands in for text() here because an empty String has a null text(), from which no
// std::wstring can be built.
std::wstring textOf(const String& s) { return s.orEmpty(); }

// Appending an empty text, a null pointer or an empty String must allocate nothing, so text()
// stays null. The backslash is then added with no last character to look at, and it becomes the
// whole text.
TEST(StringValue, EmptyHasNoTextAndLengthZero) {
    String empty;
    EXPECT_EQ(nullptr, empty.text());
    EXPECT_EQ(0u, empty.length());
    empty.append(L"");
    empty.append(static_cast<const wchar_t*>(nullptr));
    empty.append(String());
    EXPECT_EQ(nullptr, empty.text());
    EXPECT_EQ(0u, empty.length());
    empty.ensureTrailingBackslash();
    EXPECT_EQ(L"\\", textOf(empty));
    EXPECT_EQ(1u, empty.length());
}

TEST(StringValue, CopiesOwnTheirCharacters) {
    String original(L"C:\\data");
    String copy(original);
    String assigned;
    assigned = original;
    // Changing the original after both copies were made would show up in them if they shared its
    // buffer.
    original.append(L"\\x");
    EXPECT_EQ(L"C:\\data\\x", textOf(original));
    EXPECT_EQ(L"C:\\data", textOf(copy));
    EXPECT_EQ(L"C:\\data", textOf(assigned));
    EXPECT_NE(copy.text(), original.text());

    String moved(std::move(copy));
    EXPECT_EQ(L"C:\\data", textOf(moved));
}

// Growing and assigning both delete the old buffer, so a source lying inside it has to be copied
// first. With s holding bcbc, text() + 2 is bc, and appending that gives bcbcbc.
TEST(StringValue, AssignAndAppendFromItself) {
    String s(L"abc");
    s.assign(s);
    EXPECT_EQ(L"abc", textOf(s));
    s.assign(s.text() + 1);  // a piece of its own buffer
    EXPECT_EQ(L"bc", textOf(s));
    s.append(s);
    EXPECT_EQ(L"bcbc", textOf(s));
    s.append(s.text() + 2);
    EXPECT_EQ(L"bcbcbc", textOf(s));
    s.assign(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(s.isEmpty());
    s.assign(L"");
    EXPECT_EQ(nullptr, s.text());
}

// One character at a time, the capacity doubles from 16 up to 8192, and each step has to carry the
// earlier text over.
TEST(StringValue, GrowsPastManyReallocations) {
    String s;
    std::wstring expected;
    for (int i = 0; i < 5000; ++i) {
        wchar_t c = static_cast<wchar_t>(L'a' + i % 26);
        s.appendChar(c);
        expected.push_back(c);
    }
    EXPECT_EQ(expected, textOf(s));
    EXPECT_EQ(5000u, s.length());
}

TEST(StringValue, EnsureTrailingBackslashOnce) {
    String folder(L"C:\\a");
    folder.ensureTrailingBackslash();
    folder.ensureTrailingBackslash();
    EXPECT_EQ(L"C:\\a\\", textOf(folder));
}

// The blank is the only character trimmed: the tab before x stays while the blank after it goes.
TEST(StringValue, TrimSpacesOnly) {
    struct Case { const wchar_t* text; const wchar_t* expected; };
    const Case cases[] = {
        {L"  a b  ", L"a b"}, {L"    ", L""}, {L"\tx ", L"\tx"}, {L"x", L"x"}, {L"", L""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.trim();
        EXPECT_EQ(std::wstring(c.expected), textOf(s)) << c.text;
        EXPECT_EQ(wcslen(c.expected), s.length());
    }
}

// An empty String equals nothing, not even another empty one, so emptiness has to be asked with
// isEmpty(). charAt at the length gives 0.
TEST(StringValue, CharAtAndEquals) {
    String s(L"Log");
    EXPECT_EQ(L'L', s.charAt(0));
    EXPECT_EQ(0, s.charAt(3));
    EXPECT_FALSE(String().equals(String()));
    EXPECT_FALSE(String().equals(L""));
    EXPECT_FALSE(s.equals(L"log"));
    EXPECT_FALSE(s.equals(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(s.equals(L"Log"));
    EXPECT_TRUE(s.equals(String(L"Log")));
    EXPECT_FALSE(s.equals(L"Logs"));
}

TEST(StringValue, ReleaseEmpties) {
    String s(L"abc");
    s.release();
    EXPECT_EQ(nullptr, s.text());
    EXPECT_EQ(0u, s.length());
    s.append(L"x");  // usable afterwards
    EXPECT_EQ(L"x", textOf(s));
}

}  // namespace
