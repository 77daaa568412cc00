// The line reader of config.ini and banlist.ban: files that users edit by hand.
//
// The encoding is decided once, from the first bytes: FF FE is UTF-16LE, FE FF
// UTF-16BE, EF BB BF UTF-8 (the mark is skipped). Without a mark the text is
// UTF-16LE when it shows the zero high bytes of UTF-16, UTF-8 when the whole
// file is valid UTF-8, and otherwise text of the system's ANSI code page (an
// 8-bit editor's file). Every U+FFFE is dropped. A line ends with CR LF, LF or
// a lone CR, and comes back whole, however long.
#pragma once

#include <cstdint>

#include <windows.h>

#include "text/String.h"

enum ReadLineResult : int { LineRead = 0, LineReadFailed = 1, LineEnd = 2 };
enum TextEncoding : int {
    EncodingUndecided = 0,
    EncodingUtf16 = 1,
    EncodingUtf8 = 2,
    EncodingUtf16BigEndian = 3,
    EncodingAnsi = 4,
};

constexpr uint32_t kLineReaderUnits = 4096;

// The reader's state for one open file. The caller owns the handle.
struct LineReader {
    HANDLE file;
    int encoding;               // TextEncoding, decided at the first read
    bool endOfData;             // ReadFile gave no more bytes
    unsigned char carry[4];     // bytes of a character split by a read
    uint32_t carryCount;
    wchar_t units[kLineReaderUnits];  // decoded text not yet handed out
    uint32_t first;             // index of the next unit to hand out
    uint32_t count;             // units from `first` on
    String pending;             // the start of a line longer than the window
};

void beginLineReader(LineReader& reader, HANDLE file);

// LineRead with the next line, LineReadFailed when ReadFile failed, LineEnd
// when no text is left.
int readLine(LineReader& reader, String& line);
