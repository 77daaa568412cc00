// config.ini as users may leave it: empty, truncated, binary, huge, with lines
// of any length, any line end and any encoding an editor saves. Each gives the
// settings the line rules produce (or none) and never a crash, a hang or a
// message box. A seeded generator adds 10,000 files: structured ones whose
// settings are known from how they were made, and byte soup whose values must
// never hold a separator or a line end.
#include <gtest/gtest.h>

#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "config/ConfigTexts.h"
#include "config/Configuration.h"
#include "config/LineReader.h"
#include "config/PathNormalisation.h"
#include "config/Settings.h"
#include "config/SettingsReader.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "text/LetterCase.h"

namespace {

using Lines = std::vector<std::wstring>;

// Copies the folders out of the global settings in their stored order. Each copy is made from
// pointer and length, so a NUL inside a folder would show up in the comparison instead of cutting
// the text short.
Lines sourceFolders() {
    Lines folders;
    for (uint32_t i = 0; i < settings.sourceFolders.count(); ++i) {
        String folder = settings.sourceFolders.get(i);
        folders.push_back(std::wstring(folder.orEmpty(), folder.length()));
    }
    return folders;
}

// Bytes without "=" in any encoding, so that no line can hold a setting.
std::string junk(std::mt19937& random, size_t size, bool lineBreaks) {
    // The result has exactly the asked size, since a refused byte is drawn again. A UTF-16 "=" has
    // the byte 0x3D in either byte order, so leaving out that one byte is enough for every
    // encoding.
    std::string bytes;
    while (bytes.size() < size) {
        char c = static_cast<char>(random() & 0xFF);
        if (c == '=' || (!lineBreaks && (c == '\n' || c == '\r'))) continue;
        bytes += c;
    }
    return bytes;
}

// A file's raw bytes and the settings they must give. An empty list or text means that the setting
// must stay unset.
struct BadCase {
    const char* name;
    std::string bytes;
    Lines sources;
    std::wstring target;
    std::wstring logValue;
};

// The expected text goes through the machine's own ANSI code page, because a byte such as 0xE9 is
// a different letter in another one. The input must fit 256 characters: a longer one makes the
// conversion return 0 and the result empty.
std::wstring ansiText(const std::string& bytes) {
    wchar_t text[256] = {};
    int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text, 256);
    return std::wstring(text, static_cast<size_t>(count));
}

using BadInput = ConfigFixture;

// The echo ran to its end: the time tolerance's two lines close it, and only
// the lines that name what holds no setting may follow.
bool echoRanToItsEnd(const Lines& lines) {
    // Searches from the end, so the last label counts. The loop stops one past the label, on its
    // value: with the label at index 7, label ends as 8 and the lines from 9 on are checked. 0
    // means no label was found, and a value equal to the size means the label has no value line
    // after it.
    size_t label = lines.size();
    while (label > 0 && lines[label - 1] != kLabelTimeTolerance) --label;
    if (label == 0 || label >= lines.size()) return false;
    for (size_t i = label + 1; i < lines.size(); ++i) {
        const std::wstring& line = lines[i];
        bool named = line.compare(0, wcslen(kLineWithoutSettingBefore), kLineWithoutSettingBefore) == 0 &&
                     line.find(kLineWithoutSettingMiddle) != std::wstring::npos;
        // The line must be longer than the plural text, so the bare text without anything added
        // does not pass. The singular form is held to the same length.
        bool counted = line.size() > wcslen(kMoreLinesWithoutSetting) &&
                       (line.find(kMoreLinesWithoutSetting) != std::wstring::npos ||
                        line.find(kOneMoreLineWithoutSetting) != std::wstring::npos);
        if (!named && !counted) return false;
    }
    return true;
}

TEST_F(BadInput, HandEditedFilesGiveWhatTheRulesProduce) {
    // A fixed seed makes the same junk in each run, so a failing case can be repeated.
    std::mt19937 random(7);
    const std::string mark = "\xFF\xFE";
    // The junk has an even size, so after the two-byte mark the closing dest line still starts on
    // a 16-bit boundary. With an odd size its characters would be split across units and the
    // setting lost.
    std::string tenMegabytes =
        mark + junk(random, 10 * 1024 * 1024, true) + utf16Bytes(L"\r\ndest=D:\\m\r\n");
    // The array holds a NUL of its own, so the case below passes the size explicitly, less the
    // closing NUL. Built as a plain C string, the file would end after "log=yes;" and the dest
    // part would never be tested.
    const char nulLine[] = "log=yes;\0dest=D:\\m\r\n";  // the NUL at an even offset: UTF-8
    std::wstring longSource = L"source=" + std::wstring(100000, L'a') + L"\r\nlog=yes\r\n";
    const BadCase cases[] = {
        {"empty", "", {}, L"", L""},
        {"one byte", "s", {}, L"", L""},
        {"one byte after the mark", mark + "s", {}, L"", L""},
        {"an odd number of bytes", mark + utf16Bytes(L"log=yes") + "\x01", {}, L"", L"yes"},
        {"binary junk", junk(random, 4096, true), {}, L"", L""},
        {"binary junk after the mark", mark + junk(random, 4097, true), {}, L"", L""},
        {"ten megabytes then a line", tenMegabytes, {}, L"D:\\m", L""},
        {"a line of 100,000 characters is read whole", mark + utf16Bytes(longSource),
         {std::wstring(100000, L'a')}, L"", L"yes"},
        {"only CR: each CR ends a line", mark + utf16Bytes(L"log=yes\rdest=D:\\m\r"), {}, L"D:\\m",
         L"yes"},
        {"only LF", utf8Bytes(L"log=yes\ndest=D:\\m\n"), {}, L"D:\\m", L"yes"},
        {"keys without an equals sign", mark + utf16Bytes(L"source C:\\a\r\ndest\r\nlog:yes\r\n"),
         {}, L"", L""},
        {"an equals sign alone", mark + utf16Bytes(L"=\r\n==\r\n=yes"), {}, L"", L""},
        {"a NUL ends what a line says", std::string(nulLine, sizeof nulLine - 1), {}, L"",
         L"yes"},
        {"UTF-16 big-endian is read", "\xFE\xFF" + std::string("\0l\0o\0g\0=\0y\0e\0s", 14),
         {}, L"", L"yes"},
        {"8-bit text in the ANSI code page", "log=yes\r\ndest=D:\\Caf\xE9\r\n", {}, ansiText("D:\\Caf\xE9"),
         L"yes"},
        {"a lone surrogate", mark + utf16Bytes(std::wstring(L"dest=D:\\\xD800x\r\n")), {},
         L"D:\\\xD800x", L""},
    };
    BoxSeriesAnswerer boxes(L"");
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and log are global. Without both resets a value from the case before would pass
        // for this one's, and the echo check could find an older echo.
        resetConfigurationState();
        clearLog();
        writeBytes(beside(L"config.ini"), c.bytes);
        ASSERT_TRUE(load());
        EXPECT_EQ(c.sources, sourceFolders());
        EXPECT_EQ(c.target, settings.targetFolder.orEmpty());
        EXPECT_EQ(c.logValue, settings.logValue);
        EXPECT_TRUE(echoRanToItsEnd(logged()));
    }
    EXPECT_TRUE(boxes.join().empty());
}

//--- the seeded generator

const wchar_t* const kKeys[] = {kKeySource, kKeyDest,        kKeyLog,  kKeyInfo,
                                kKeyStartup, kKeyDummy,      kKeyDellog, kKeyKeepdirname,
                                kKeySync,   kKeySyncdel,     kKeyExclude};
// Positions in kKeys. The cases of yesNoField, the slots of Expected::yesNo and the loops that
// start at 2 rely on the same order, so a key moved or added in kKeys has to be followed in all of
// them.
enum KeyIndex { Source = 0, Dest = 1, Dellog = 6 };
const int kKeyCount = 11;

// Index 10 is the one meant for the default branch. 0, 1 and 6 would land there too, so callers
// start at 2 and skip Dellog.
wchar_t* yesNoField(int key) {
    switch (key) {
    case 2: return settings.logValue;
    case 3: return settings.infoValue;
    case 4: return settings.startupValue;
    case 5: return settings.dummyValue;
    case 7: return settings.keepdirnameValue;
    case 8: return settings.syncValue;
    case 9: return settings.syncdelValue;
    default: return settings.excludeValue;
    }
}

// What a file made by the generator must give.
struct Expected {
    // Starts out as the settings of an empty file; Generator::line updates it line by line. The
    // yesNo slots of source, dest and dellog stay unused.
    Lines sources;
    std::wstring target;
    std::wstring yesNo[kKeyCount];
    int32_t dellog = 0;
};

// One random stream feeds all files of a run, so an added or removed draw changes every file after
// it.
struct Generator {
    std::mt19937 random;
    bool eightBit = false;  // the file is saved in the ANSI code page: its letters only
    explicit Generator(uint32_t seed) : random(seed) {}

    // Gives 0 to n - 1; n must be above 0.
    int below(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }

    // Value characters: no ";" or "=", no line ends, no marks; some beyond
    // the Latin range and one outside the 16-bit range.
    std::wstring text(int maxLength) {
        static const std::wstring wide = L"abcXYZ019 _-.\\:/\u00e9\u00fc\u4e2d\u0416";
        static const std::wstring narrow = L"abcXYZ019 _-.\\:/\u00e9\u00fc";
        const std::wstring& letters = eightBit ? narrow : wide;
        std::wstring out;
        // The length counts draws, not 16-bit units: the character outside the 16-bit range adds
        // two, so the text can grow beyond maxLength.
        int length = below(maxLength + 1);
        for (int i = 0; i < length; ++i) {
            if (!eightBit && below(20) == 0) {
                out += L"\U0001F600";
            } else {
                out += letters[below(static_cast<int>(letters.size()))];
            }
        }
        return out;
    }

    std::wstring anyCase(const wchar_t* key) {
        std::wstring out = key;
        for (wchar_t& c : out) {
            if (below(2)) c = static_cast<wchar_t>(towupper(c));
        }
        return out;
    }

    static bool plainDecimal(const std::wstring& t) {
        // A minus needs a digit after it: "-7" passes, while "-", "" and "500 KB" do not.
        size_t start = (!t.empty() && t[0] == L'-') ? 1 : 0;
        return t.size() > start && t.find_first_not_of(L"0123456789", start) == std::wstring::npos;
    }

    // The first token of a value: up to the first ";".
    static std::wstring firstToken(const std::wstring& value) { return value.substr(0, value.find(L';')); }

    // Returns one line without its end and records its effect. Repeated keys differ: source adds
    // folders, dest and the yes/no keys keep the earlier value when the new one is empty, and
    // dellog is overwritten even then.
    std::wstring line(Expected& expected) {
        int kind = below(10);
        if (kind == 0) return L"";
        // May contain a key but never an "=", so nothing is expected from it.
        if (kind == 1) return text(30) + (below(2) ? kKeys[below(kKeyCount)] : L"") + text(10);
        int key = below(kKeyCount);
        // The expectation ignores this character: "xlog=yes" has to count as "log=yes".
        std::wstring prefix = below(4) == 0 ? std::wstring(1, L"x_ #"[below(4)]) : L"";
        std::wstring value;
        if (key == Source) {
            int tokens = below(4);
            for (int i = 0; i < tokens; ++i) value += (i ? L";" : L"") + text(20);
            if (below(3) == 0) value += L";";
            // Empty tokens between separators count, but nothing follows a final ";": "a;;b" gives
            // "a", "" and "b", "a;" gives only "a", and ";" gives one empty folder.
            for (size_t at = 0; at < value.size();) {  // every token to the end
                size_t end = value.find(L';', at);
                if (end == std::wstring::npos) end = value.size();
                expected.sources.push_back(value.substr(at, end - at));
                at = end + 1;
            }
        } else if (key == Dest) {
            value = text(40) + (below(4) == 0 ? L";" + text(5) : L"");
            // A value such as ";ab" is not empty, so it does replace an earlier target, with an
            // empty one.
            if (!value.empty()) expected.target = firstToken(value);
        } else if (key == Dellog) {
            static const wchar_t* const numbers[] = {L"500", L"500 KB", L"", L"-7", L"abc",
                                                     L"12a", L"0", L"1024;x"};
            if (below(2)) {
                value = std::to_wstring(below(1000000000));
            } else {
                value = numbers[below(8)];
            }
            std::wstring token = firstToken(value);
            // Checked before std::stoi, which would read "12a" as 12 and throw on "abc"; both must
            // give 0. "1024;x" gives 1024, and the largest number drawn, 999999999, fits 32 bits.
            bool number = plainDecimal(token);
            expected.dellog = number ? std::stoi(token) : 0;
        } else {
            static const wchar_t* const answers[] = {L"yes", L"YES", L"Yes", L"no", L"y",
                                                     L"yess", L"yes please", L"yesterday",
                                                     L" yes", L"", L";yes", L"yes;no"};
            value = answers[below(12)];
            if (!value.empty()) {
                std::wstring token = firstToken(value);
                // Up to four characters stay whole, longer tokens keep three: "yess" stays "yess"
                // and is no yes, while "yesterday" becomes "yes". ";yes" gives an empty token,
                // which still overwrites an earlier answer.
                expected.yesNo[key] = token.size() <= 4 ? token : token.substr(0, 3);
            }
        }
        return prefix + anyCase(kKeys[key]) + L"=" + value;
    }

    // A whole file, its line ends (CR LF, LF or a lone CR) and the encoding it
    // is saved in.
    std::string file(Expected& expected) {
        static const wchar_t* const lineEnds[] = {L"\r\n", L"\r\n", L"\n", L"\r"};
        std::wstring text;
        int encoding = below(6);
        if (encoding == 5 && !ansiHoldsTheLetters()) encoding = 3;
        // Has to be set before the first call of line(), since text() picks its letters by it.
        eightBit = encoding == 5;
        if (encoding == 1) text = L"x\r\n";  // UTF-16 without mark shows its zero high bytes
        int lines = below(12);
        for (int i = 0; i < lines; ++i) {
            text += line(expected);
            // The last line goes without an end half the time. A lone CR followed by an empty line
            // ending in LF reads as one CR LF, which changes nothing, as empty lines set nothing.
            if (i + 1 < lines || below(2)) text += lineEnds[below(4)];
        }
        switch (encoding) {
        case 0: return "\xFF\xFE" + utf16Bytes(text);
        case 1: return utf16Bytes(text);
        case 2: return "\xEF\xBB\xBF" + utf8Bytes(text);
        case 4: return "\xFE\xFF" + bigEndianBytes(text);
        case 5: return ansiBytes(text);
        default: return utf8Bytes(text);
        }
    }

    static std::string bigEndianBytes(const std::wstring& text) {
        std::string bytes;
        for (wchar_t c : text) {
            // High byte first. A surrogate pair keeps the order of its two units; only the bytes
            // within each are swapped.
            bytes += static_cast<char>(c >> 8);
            bytes += static_cast<char>(c & 0xFF);
        }
        return bytes;
    }

    // An 8-bit editor's file: é and ü as single bytes, never valid UTF-8.
    static std::string ansiBytes(const std::wstring& text) {
        // Two bytes per character cover double-byte code pages. The extra one keeps &bytes[0]
        // usable for an empty text, where the call returns 0 and the result shrinks to nothing.
        std::string bytes(text.size() * 2 + 1, '\0');
        int count = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &bytes[0],
                                        static_cast<int>(bytes.size()), nullptr, nullptr);
        bytes.resize(static_cast<size_t>(count));
        return bytes;
    }

    static bool ansiHoldsTheLetters() {
        char bytes[4] = {};
        BOOL lost = FALSE;
        int count = WideCharToMultiByte(CP_ACP, 0, L"\u00e9\u00fc", 2, bytes, 4, nullptr, &lost);
        // UTF-8 continuation bytes lie between 0x80 and 0xBF. With both letters above that,
        // neither can complete a sequence, so the file cannot pass for UTF-8. A code page that
        // turns é into a plain e (0x65) fails here too.
        return count == 2 && !lost && static_cast<unsigned char>(bytes[0]) > 0xBF &&
               static_cast<unsigned char>(bytes[1]) > 0xBF;
    }

    // Fragments that look like settings, line ends, marks and stray bytes.
    std::string soup() {
        static const char* const pieces[] = {"source=", "dest=", "log=", "dellog=", "yes",
                                             ";", "\r\n", "\n", "\r", "\xFF\xFE", "\xEF\xBB\xBF",
                                             "C:\\a", "="};
        std::string bytes;
        int count = below(40);
        // Wide soup gives each piece UTF-16 little-endian form, but the stray bytes stay single,
        // so one of them shifts all that follows off its 16-bit boundary.
        bool wide = below(2);
        for (int i = 0; i < count; ++i) {
            if (below(3) == 0) {
                bytes += static_cast<char>(random() & 0xFF);
                continue;
            }
            // The bound must equal the number of pieces.
            std::string piece = pieces[below(13)];
            if (!wide) {
                bytes += piece;
                continue;
            }
            for (char c : piece) {
                bytes += c;
                bytes += '\0';
            }
        }
        return bytes;
    }
};

bool isYes(const wchar_t* value) { return compareTextIgnoreCase(value, kYes) == 0; }

// A path as the full load leaves it: normalised when it can be used.
std::wstring asLoaded(const std::wstring& configured) {
    // Uses the program's own normalisation, so the test shows that the load applies it, not that
    // its result is right. An unusable path is expected exactly as configured.
    NormalisedPath normalised = normalisedPath(String(configured.c_str()));
    if (normalised.problem != PathUsable) return configured;
    return std::wstring(normalised.path.orEmpty(), normalised.path.length());
}

TEST_F(BadInput, TenThousandGeneratedFiles) {
    Generator generator(20240611);
    std::wstring path = beside(L"config.ini");
    BoxSeriesAnswerer boxes(L"");
    for (int round = 0; round < 10000; ++round) {
        SCOPED_TRACE(round);
        resetConfigurationState();
        bool structured = generator.below(10) < 7;
        Expected expected;
        writeBytes(path, structured ? generator.file(expected) : generator.soup());
        // One round in a hundred, 100 in all, goes through load(); the others only read the file,
        // which leaves paths as written and the flags unchecked.
        bool fullLoad = round % 100 == 0;  // the echo and the flags as well
        if (fullLoad) {
            clearLog();
            ASSERT_TRUE(load());
        } else {
            ASSERT_TRUE(readSettingsFile(path.c_str()));
        }
        if (structured && fullLoad) {
            // Only load() normalises, so the expectation is adapted in these rounds alone.
            for (std::wstring& folder : expected.sources) folder = asLoaded(folder);
            expected.target = asLoaded(expected.target);
        }
        if (structured) {
            ASSERT_EQ(expected.sources, sourceFolders());
            ASSERT_EQ(expected.target, settings.targetFolder.orEmpty());
            for (int key = 2; key < kKeyCount; ++key) {
                if (key == Dellog) continue;
                ASSERT_EQ(expected.yesNo[key], yesNoField(key)) << narrow(kKeys[key]);
            }
            ASSERT_EQ(expected.dellog, settings.deleteLogAtKB);
        }
        // Values never hold their separator or a line end, whatever the bytes.
        for (const std::wstring& folder : sourceFolders()) {
            ASSERT_EQ(std::wstring::npos, folder.find_first_of(L";\r\n"));
        }
        ASSERT_EQ(std::wstring::npos, std::wstring(settings.targetFolder.orEmpty()).find_first_of(L";\r\n"));
        for (int key = 2; key < kKeyCount; ++key) {
            if (key != Dellog) {
                // The same limit of four characters as in Generator::line, here checked for soup
                // as well.
                ASSERT_LE(wcslen(yesNoField(key)), 4u);
            }
        }
        if (fullLoad) {
            // The flags are compared with the values just read, not with the expectation, so this
            // also works for soup, whose settings are not known beforehand.
            ASSERT_EQ(isYes(settings.logValue), logToFile.load());
            ASSERT_EQ(isYes(settings.dummyValue), simulation.load());
            ASSERT_EQ(isYes(settings.keepdirnameValue), keepFolderNames.load());
            ASSERT_EQ(isYes(settings.infoValue), balloonTips.load());
            ASSERT_TRUE(echoRanToItsEnd(logged()));
        }
    }
    EXPECT_TRUE(boxes.join().empty());
}

}  // namespace
