// The line reader of config.ini and banlist.ban: encodings by their first
// bytes (and, without a mark, by the whole file), the three line ends, lines
// of any length read whole, and files that were never text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "base/ItemAccess.h"
#include "config/Configuration.h"
#include "config/LineReader.h"

namespace {

// Writes files with exact bytes and checks the lines the reader makes of them. readAll opens a
// file, ties a LineReader to the handle with beginLineReader, and calls readLine until it returns
// something other than LineRead. It returns the lines together with that last result, so a test
// can tell the end of the file from a failed read. The byte helpers and marks build the same text
// in several encodings.
struct ReadResult {
    std::vector<std::wstring> lines;
    int last;  // the result that ended the reading
};

ReadResult readAll(const std::wstring& path, DWORD access = GENERIC_READ) {
    // The -1 stays when the file cannot be opened, which keeps that case apart from the results
    // readLine gives.
    ReadResult result = {{}, -1};
    HANDLE file = openFile(path.c_str(), access, FILE_SHARE_READ, false);
    if (!file) return result;
    LineReader reader;
    beginLineReader(reader, file);
    String line;
    while ((result.last = readLine(reader, line)) == LineRead) {
        // The length is passed along, so a zero character inside a line would not cut the copy
        // short.
        result.lines.push_back(std::wstring(line.orEmpty(), line.length()));
    }
    CloseHandle(file);
    return result;
}

const std::string kUtf16Mark = "\xFF\xFE";

// Puts the high byte of each UTF-16 unit first: U+65E5 becomes 65 E5. A surrogate pair keeps the
// order of its two units, and only the bytes within each unit change places.
std::string bigEndianBytes(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    return bytes;
}
const std::string kUtf8Mark = "\xEF\xBB\xBF";

struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
};

TEST(LineReader, EncodingsAndLineEnds) {
    // The text has characters of one, two, three and four bytes in UTF-8; the last one is a
    // surrogate pair in UTF-16.
    const std::wstring mixed = L"dest=C:\\M\u00fcller\\\u65e5\u672c\\\U0001F600";
    // A line end closes a line and does not open another, so a\r\nb\r\n would give two lines,
    // while an empty file gives none and a lone CR LF gives one empty line. In the mixed case, CR
    // CR is two ends with an empty line between them, and so is LF CR; only CR LF counts as one.
    // Some literals are split in two because a hex escape would otherwise take in the letter after
    // it. The bytes E2 82 at the end of a file give two U+FFFD, one for each byte.
    const ReaderCase cases[] = {
        {"UTF-16 with mark", kUtf16Mark + utf16Bytes(L"source=C:\\a\r\nlog=yes\r\n"),
         {L"source=C:\\a", L"log=yes"}},
        {"UTF-16 without mark keeps its first character", utf16Bytes(L"source=C:\\a\r\n"),
         {L"source=C:\\a"}},
        {"UTF-16 last line without CR LF", kUtf16Mark + utf16Bytes(L"a\r\nb"), {L"a", L"b"}},
        {"UTF-16 non-Latin text", kUtf16Mark + utf16Bytes(mixed + L"\r\n"), {mixed}},
        {"UTF-8 with mark", kUtf8Mark + utf8Bytes(mixed + L"\r\nlog=yes"), {mixed, L"log=yes"}},
        {"UTF-8 without mark", utf8Bytes(mixed + L"\r\nlog=yes\r\n"), {mixed, L"log=yes"}},
        {"empty lines count", kUtf16Mark + utf16Bytes(L"\r\n\r\nx\r\n\r\n"), {L"", L"", L"x", L""}},
        {"LF alone ends a line and loses nothing", utf8Bytes(L"log=yes\nsource=C:\\a\n"),
         {L"log=yes", L"source=C:\\a"}},
        {"a lone CR ends a line", kUtf16Mark + utf16Bytes(L"a\rb\r"), {L"a", L"b"}},
        {"CR, LF and CR LF mixed", utf8Bytes(L"a\r\rb\nc\r\nd\n\re"), {L"a", L"", L"b", L"c", L"d", L"", L"e"}},
        {"UTF-16 big-endian with mark", "\xFE\xFF" + bigEndianBytes(L"source=C:\\a\r\nlog=yes\r\n"),
         {L"source=C:\\a", L"log=yes"}},
        {"UTF-16 big-endian non-Latin text", "\xFE\xFF" + bigEndianBytes(mixed + L"\r\n"), {mixed}},
        {"UTF-16 big-endian with CR only", "\xFE\xFF" + bigEndianBytes(L"a\rb"), {L"a", L"b"}},
        {"U+FFFE is dropped", kUtf16Mark + utf16Bytes(std::wstring(L"\xFFFE" L"a\xFFFE" L"b\r\n")),
         {L"ab"}},
        {"a half character at the end is dropped", kUtf16Mark + utf16Bytes(L"ab") + "c",
         {L"ab"}},
        {"after the UTF-8 mark, bytes of no character become U+FFFD",
         kUtf8Mark + std::string("a\xFF\xC3" "b\xE2\x82"), {L"a\xFFFD\xFFFD" L"b\xFFFD\xFFFD"}},
        {"empty file", "", {}},
        {"only the mark", kUtf16Mark, {}},
        {"only the UTF-8 mark", kUtf8Mark, {}},
        {"one byte", "x", {L"x"}},
        {"only CR LF", kUtf16Mark + utf16Bytes(L"\r\n"), {L""}},
    };
    TempFolder folder(L"reader");
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder / L"lines.txt";
        // The same file is overwritten for each case, which works because readAll closes its
        // handle before it returns.
        writeBytes(path, c.bytes);
        ReadResult result = readAll(path);
        EXPECT_EQ(LineEnd, result.last);
        EXPECT_EQ(c.lines, result.lines);
    }
}

// A line comes back whole however long it is (the reader's window holds 4096
// characters), and the line after it is intact, whichever line end ends it.
TEST(LineReader, LongLinesComeBackWhole) {
    // The lengths lie just below, at and above 4096 and near 8192, where a line or its end falls
    // across the edge of the window; 100000 needs more than 24 windows.
    const size_t lengths[] = {1021, 1022, 1023, 1500, 2045, 4094, 4095, 4096, 4097, 8191, 100000};
    const wchar_t* alphabets[] = {L"abcdefghij", L"\u00e9\u4e2d\U0001F600x"};
    const wchar_t* lineEnds[] = {L"\r\n", L"\n", L"\r"};
    TempFolder folder(L"reader");
    for (size_t length : lengths) {
        for (const wchar_t* alphabet : alphabets) {
            // Whole characters only, so that the UTF-8 file holds the same text.
            std::wstring letters = alphabet;
            std::wstring line;
            for (size_t i = 0; line.size() < length; ++i) {
                wchar_t c = letters[i % letters.size()];
                // D800 to DBFF is the first half of a surrogate pair. When only one place is left,
                // an x fills it instead: at length 1023 the pair comes up with 1022 characters
                // already there.
                bool pair = c >= 0xD800 && c <= 0xDBFF;
                if (pair && line.size() + 2 > length) {
                    line += L'x';
                } else if (pair) {
                    line += letters.substr(i % letters.size(), 2);
                    // Steps over the second half, which was just added with the first; the loop's
                    // own step then moves to the next character.
                    ++i;
                } else {
                    line += c;
                }
            }
            for (const wchar_t* lineEnd : lineEnds) {
                for (int utf8 = 0; utf8 < 2; ++utf8) {
                    // For CR LF the second character is the LF; for the single line ends it is the
                    // terminating zero, which selects the other branch.
                    SCOPED_TRACE(testing::Message() << length << (utf8 ? " UTF-8 " : " UTF-16 ")
                                                    << (lineEnd[1] ? "CR LF" : lineEnd[0] == L'\r' ? "CR" : "LF"));
                    std::wstring text = line + lineEnd + L"next" + lineEnd;
                    writeBytes(folder / L"long.txt",
                               utf8 ? kUtf8Mark + utf8Bytes(text) : kUtf16Mark + utf16Bytes(text));
                    ReadResult result = readAll(folder / L"long.txt");
                    // Must stop the test on a wrong count, since both lines are indexed below.
                    ASSERT_EQ(2u, result.lines.size());
                    // Compared as a truth value, so that a failure prints a length and not up to
                    // 100000 characters.
                    EXPECT_TRUE(line == result.lines[0]) << result.lines[0].size() << " characters came back";
                    EXPECT_EQ(L"next", result.lines[1]);
                }
            }
        }
    }
}

TEST(LineReader, FifteenHundredCharactersComeBackAsOneLine) {
    TempFolder folder(L"reader");
    std::wstring line;
    // The letters run from A to Z and start over, so a piece lost or repeated shows up as a break
    // in the sequence.
    for (int i = 0; i < 1500; ++i) line += static_cast<wchar_t>(L'A' + i % 26);
    writeBytes(folder / L"long.txt", kUtf16Mark + utf16Bytes(line + L"\r\n"));
    ReadResult result = readAll(folder / L"long.txt");
    ASSERT_EQ(1u, result.lines.size());
    EXPECT_EQ(line, result.lines[0]);
}

// Without a mark, a file that is not UTF-8 somewhere, even far past the first
// read, is an 8-bit editor's file: the system's ANSI code page reads all of it.
TEST(LineReader, TextThatIsNotUtf8IsReadInTheAnsiCodePage) {
    TempFolder folder(L"reader");
    std::string ascii;
    std::vector<std::wstring> expected;
    // Some 10000 bytes of plain ASCII come first, so the beginning of the file gives no hint that
    // it is not UTF-8.
    for (int i = 0; ascii.size() < 10000; ++i) {
        ascii += "line " + std::to_string(i) + "\r\n";
        expected.push_back(L"line " + std::to_wstring(i));
    }
    // In UTF-8, E9 must be followed by continuation bytes, and a backslash is none, so the file as
    // a whole cannot be UTF-8.
    const std::string eightBit = "dest=C:\\Caf\xE9\\M\xFCller\x80";
    wchar_t decoded[64] = {};
    // The expected line is decoded with the system's own code page, so the test holds whatever
    // that page is; the literal text is compared only under 1252, where 80 is the euro sign.
    int count = MultiByteToWideChar(CP_ACP, 0, eightBit.data(), static_cast<int>(eightBit.size()), decoded, 64);
    expected.push_back(std::wstring(decoded, static_cast<size_t>(count)));
    if (GetACP() == 1252) {
        EXPECT_EQ(L"dest=C:\\Caf\u00e9\\M\u00fcller\u20ac", expected.back());
    }
    writeBytes(folder / L"ansi.txt", ascii + eightBit + "\r\n");
    ReadResult result = readAll(folder / L"ansi.txt");
    EXPECT_EQ(LineEnd, result.last);
    EXPECT_TRUE(expected == result.lines);

    // The same bytes after the UTF-8 mark stay UTF-8: the mark decides.
    writeBytes(folder / L"marked.txt", kUtf8Mark + eightBit);
    result = readAll(folder / L"marked.txt");
    ASSERT_EQ(1u, result.lines.size());
    // Read as UTF-8, the byte E9 is no character here, so an é in the line would mean that the
    // ANSI code page had been used.
    EXPECT_EQ(std::wstring::npos, result.lines[0].find(L'\u00e9'));
}

TEST(LineReader, TenMegabytesOfLinesReadInOrder) {
    TempFolder folder(L"reader");
    std::wstring text;
    std::vector<std::wstring> expected;
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i) {
        // The number shows the order, and the 0 to 299 letters after it keep moving the line ends,
        // so they meet the edges of the reader's window at many different places.
        std::wstring line = L"line " + std::to_wstring(i) + std::wstring(i % 300, L'\u00e9');
        expected.push_back(line);
        text += line + L"\r\n";
    }
    writeBytes(folder / L"big.txt", utf8Bytes(text));  // well over 10 MB as UTF-8
    ReadResult result = readAll(folder / L"big.txt");
    EXPECT_EQ(LineEnd, result.last);
    ASSERT_EQ(expected.size(), result.lines.size());
    EXPECT_TRUE(expected == result.lines);
}

TEST(LineReader, AFailedReadIsReported) {
    TempFolder folder(L"reader");
    writeBytes(folder / L"lines.txt", kUtf16Mark + utf16Bytes(L"a\r\n"));
    // With write access alone the file opens but reading from it fails, so the result must be
    // LineReadFailed, neither the -1 of a failed open nor a LineEnd that would pass for an empty
    // file.
    ReadResult result = readAll(folder / L"lines.txt", GENERIC_WRITE);  // no read access
    EXPECT_EQ(LineReadFailed, result.last);
    EXPECT_TRUE(result.lines.empty());
}

}  // namespace
