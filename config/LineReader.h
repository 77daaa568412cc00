// The line reader of config.ini and banlist.ban: files that users edit by hand.
//
// The encoding is decided once, from the first bytes: FF FE is UTF-16LE, EF BB
// BF is UTF-8 (the mark is skipped in both); without a mark the text is
// UTF-16LE when it shows the zero high bytes of UTF-16, else UTF-8. Every
// U+FFFE is dropped. Lines end with LF; a CR just before the LF is dropped.
// A line longer than kMaxLineLength comes back in pieces of that length, in
// order, with no character lost.
#pragma once

#include <cstdint>

#include <windows.h>

#include "text/String.h"

constexpr uint32_t kMaxLineLength = 1022;

enum ReadLineResult : int { LineRead = 0, LineReadFailed = 1, LineEnd = 2 };
enum TextEncoding : int { EncodingUndecided = 0, EncodingUtf16 = 1, EncodingUtf8 = 2 };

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
};

void beginLineReader(LineReader& reader, HANDLE file);

// LineRead with the next line (or piece of a line), LineReadFailed when
// ReadFile failed, LineEnd when no text is left.
int readLine(LineReader& reader, String& line);
