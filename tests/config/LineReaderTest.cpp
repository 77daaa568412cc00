// The line reader of config.ini and banlist.ban: encodings by their first
// bytes, line ends, over-long lines in pieces with nothing lost, and files
// that were never text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "base/FileOperations.h"
#include "config/Configuration.h"
#include "config/LineReader.h"

namespace {

struct ReadResult {
    std::vector<std::wstring> lines;
    int last;  // the result that ended the reading
};

ReadResult readAll(const std::wstring& path, DWORD access = GENERIC_READ) {
    ReadResult result = {{}, -1};
    HANDLE file = openFile(path.c_str(), access, FILE_SHARE_READ, false);
    if (!file) return result;
    LineReader reader;
    beginLineReader(reader, file);
    String line;
    while ((result.last = readLine(reader, line)) == LineRead) {
        result.lines.push_back(std::wstring(line.orEmpty(), line.length()));
    }
    CloseHandle(file);
    return result;
}

const std::string kUtf16Mark = "\xFF\xFE";
const std::string kUtf8Mark = "\xEF\xBB\xBF";

struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
};

TEST(LineReader, EncodingsAndLineEnds) {
    const std::wstring mixed = L"dest=C:\\M\u00fcller\\\u65e5\u672c\\\U0001F600";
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
        {"CR alone ends no line", kUtf16Mark + utf16Bytes(L"a\rb\r"), {L"a\rb\r"}},
        {"U+FFFE is dropped", kUtf16Mark + utf16Bytes(std::wstring(L"\xFFFE" L"a\xFFFE" L"b\r\n")),
         {L"ab"}},
        {"a half character at the end is dropped", kUtf16Mark + utf16Bytes(L"ab") + "c",
         {L"ab"}},
        {"bytes of no UTF-8 character become U+FFFD", std::string("a\xFF\xC3" "b\xE2\x82"),
         {L"a\xFFFD\xFFFD" L"b\xFFFD\xFFFD"}},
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
        writeBytes(path, c.bytes);
        ReadResult result = readAll(path);
        EXPECT_EQ(LineEnd, result.last);
        EXPECT_EQ(c.lines, result.lines);
    }
}

// A line longer than the limit comes back in pieces of the limit's length,
// in order, and the next line is intact.
TEST(LineReader, OverlongLinesComeBackWholeInPieces) {
    const size_t lengths[] = {1021, 1022, 1023, 1500, 2044, 2045, 100000};
    const wchar_t* alphabets[] = {L"abcdefghij", L"\u00e9\u4e2d\U0001F600x"};
    TempFolder folder(L"reader");
    for (size_t length : lengths) {
        for (const wchar_t* alphabet : alphabets) {
            // Whole characters only, so that the UTF-8 file holds the same text.
            std::wstring letters = alphabet;
            std::wstring line;
            for (size_t i = 0; line.size() < length; ++i) {
                wchar_t c = letters[i % letters.size()];
                bool pair = c >= 0xD800 && c <= 0xDBFF;
                if (pair && line.size() + 2 > length) {
                    line += L'x';
                } else if (pair) {
                    line += letters.substr(i % letters.size(), 2);
                    ++i;
                } else {
                    line += c;
                }
            }
            for (int utf8 = 0; utf8 < 2; ++utf8) {
                SCOPED_TRACE(testing::Message() << length << (utf8 ? " UTF-8" : " UTF-16"));
                std::wstring text = line + L"\r\nnext\r\n";
                writeBytes(folder / L"long.txt",
                           utf8 ? kUtf8Mark + utf8Bytes(text) : kUtf16Mark + utf16Bytes(text));
                ReadResult result = readAll(folder / L"long.txt");
                ASSERT_GE(result.lines.size(), 2u);
                EXPECT_EQ(L"next", result.lines.back());
                std::wstring joined;
                for (size_t i = 0; i + 1 < result.lines.size(); ++i) {
                    EXPECT_LE(result.lines[i].size(), kMaxLineLength);
                    if (i + 2 < result.lines.size()) {
                        EXPECT_EQ(kMaxLineLength, result.lines[i].size());
                    }
                    joined += result.lines[i];
                }
                EXPECT_EQ(line, joined);
                EXPECT_EQ((line.size() + kMaxLineLength - 1) / kMaxLineLength, result.lines.size() - 1);
            }
        }
    }
}

TEST(LineReader, FifteenHundredCharactersGiveTwoPiecesWithNothingLost) {
    TempFolder folder(L"reader");
    std::wstring line;
    for (int i = 0; i < 1500; ++i) line += static_cast<wchar_t>(L'A' + i % 26);
    writeBytes(folder / L"long.txt", kUtf16Mark + utf16Bytes(line + L"\r\n"));
    ReadResult result = readAll(folder / L"long.txt");
    ASSERT_EQ(2u, result.lines.size());
    EXPECT_EQ(line.substr(0, 1022), result.lines[0]);
    EXPECT_EQ(line.substr(1022), result.lines[1]);  // from the 1023rd character on
}

TEST(LineReader, TenMegabytesOfLinesReadInOrder) {
    TempFolder folder(L"reader");
    std::wstring text;
    std::vector<std::wstring> expected;
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i) {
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
    ReadResult result = readAll(folder / L"lines.txt", GENERIC_WRITE);  // no read access
    EXPECT_EQ(LineReadFailed, result.last);
    EXPECT_TRUE(result.lines.empty());
}

}  // namespace
