// The reader keeps a window of decoded text: each refill reads the next bytes,
// decodes them after what is left, and a line is cut from the front. A
// character split between two reads waits in `carry` for the rest of it.
#include "config/LineReader.h"

#include <cstring>
#include <cwchar>

static const wchar_t kLineFeed = 0x000A;
static const wchar_t kCarriageReturn = 0x000D;
static const wchar_t kReversedMark = 0xFFFE;
static const wchar_t kReplacement = 0xFFFD;

// A whole line, its CR and its LF: what must be in the window to decide.
static const uint32_t kLookahead = kMaxLineLength + 2;

void beginLineReader(LineReader& reader, HANDLE file) {
    reader.file = file;
    reader.encoding = EncodingUndecided;
    reader.endOfData = false;
    reader.carryCount = 0;
    reader.first = 0;
    reader.count = 0;
}

static void emit(LineReader& reader, uint32_t unit) {
    if (unit == kReversedMark) return;
    reader.units[reader.first + reader.count++] = static_cast<wchar_t>(unit);
}

static void emitCodePoint(LineReader& reader, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        emit(reader, codePoint);
        return;
    }
    codePoint -= 0x10000;
    emit(reader, 0xD800 + (codePoint >> 10));
    emit(reader, 0xDC00 + (codePoint & 0x3FF));
}

static void keepForNextRead(LineReader& reader, const unsigned char* bytes, uint32_t count) {
    memcpy(reader.carry, bytes, count);
    reader.carryCount = count;
}

static void decodeUtf16(LineReader& reader, const unsigned char* bytes, uint32_t size, bool final) {
    uint32_t i = 0;
    for (; i + 1 < size; i += 2) emit(reader, bytes[i] | (bytes[i + 1] << 8));
    // A lone last byte of the file is half a character: dropped.
    if (i < size && !final) keepForNextRead(reader, bytes + i, 1);
}

// Length of the sequence a lead byte starts, 0 for a byte that starts none.
static uint32_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may follow `lead` at `position` (1 to 3) of its sequence:
// no overlong forms, no surrogates, nothing above U+10FFFF.
static bool validContinuation(unsigned char lead, uint32_t position, unsigned char byte) {
    if ((byte & 0xC0) != 0x80) return false;
    if (position != 1) return true;
    if (lead == 0xE0) return byte >= 0xA0;
    if (lead == 0xED) return byte <= 0x9F;
    if (lead == 0xF0) return byte >= 0x90;
    if (lead == 0xF4) return byte <= 0x8F;
    return true;
}

static void decodeUtf8(LineReader& reader, const unsigned char* bytes, uint32_t size, bool final) {
    uint32_t i = 0;
    while (i < size) {
        unsigned char lead = bytes[i];
        uint32_t length = utf8SequenceLength(lead);
        if (length == 1) {
            emit(reader, lead);
            ++i;
            continue;
        }
        uint32_t valid = 1;
        while (length > 1 && valid < length && i + valid < size &&
               validContinuation(lead, valid, bytes[i + valid])) {
            ++valid;
        }
        if (length > 1 && valid == length) {
            uint32_t codePoint = lead & (0xFF >> (length + 1));
            for (uint32_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
            emitCodePoint(reader, codePoint);
            i += length;
        } else if (length > 1 && i + valid == size && !final) {
            keepForNextRead(reader, bytes + i, size - i);  // the rest comes with the next read
            return;
        } else {
            emit(reader, kReplacement);  // a byte that belongs to no character
            ++i;
        }
    }
}

// The encoding by the first bytes; `skip` is set past a byte-order mark.
static int decideEncoding(const unsigned char* bytes, uint32_t size, uint32_t& skip) {
    skip = 0;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        skip = 2;
        return EncodingUtf16;
    }
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        skip = 3;
        return EncodingUtf8;
    }
    // UTF-8 text has no zero bytes; Latin text in UTF-16LE has one in every
    // high byte.
    for (uint32_t i = 1; i < size; i += 2) {
        if (bytes[i] == 0) return EncodingUtf16;
    }
    return EncodingUtf8;
}

static bool refill(LineReader& reader) {
    if (reader.first > 0) {
        memmove(reader.units, reader.units + reader.first, reader.count * sizeof(wchar_t));
        reader.first = 0;
    }
    // Each byte gives at most one unit, so the free room bounds the read.
    unsigned char bytes[kLineReaderUnits];
    uint32_t have = reader.carryCount;
    memcpy(bytes, reader.carry, have);
    reader.carryCount = 0;
    uint32_t room = kLineReaderUnits - reader.count;
    DWORD got = 0;
    if (!ReadFile(reader.file, bytes + have, room - have, &got, nullptr)) return false;
    if (got == 0) reader.endOfData = true;
    uint32_t size = have + got;
    uint32_t start = 0;
    if (reader.encoding == EncodingUndecided) {
        if (size == 0) return true;
        reader.encoding = decideEncoding(bytes, size, start);
    }
    if (reader.encoding == EncodingUtf16) {
        decodeUtf16(reader, bytes + start, size - start, reader.endOfData);
    } else {
        decodeUtf8(reader, bytes + start, size - start, reader.endOfData);
    }
    return true;
}

static void handOut(LineReader& reader, String& line, uint32_t length, uint32_t consumed) {
    line = String(reader.units + reader.first, length);
    reader.first += consumed;
    reader.count -= consumed;
}

int readLine(LineReader& reader, String& line) {
    for (;;) {
        uint32_t scan = reader.count < kLookahead ? reader.count : kLookahead;
        const wchar_t* text = reader.units + reader.first;
        const wchar_t* lineFeed = static_cast<const wchar_t*>(wmemchr(text, kLineFeed, scan));
        if (lineFeed) {
            uint32_t end = static_cast<uint32_t>(lineFeed - text);
            uint32_t length = (end > 0 && text[end - 1] == kCarriageReturn) ? end - 1 : end;
            if (length <= kMaxLineLength) {
                handOut(reader, line, length, end + 1);
            } else {
                handOut(reader, line, kMaxLineLength, kMaxLineLength);
            }
            return LineRead;
        }
        if (reader.count >= kLookahead) {
            handOut(reader, line, kMaxLineLength, kMaxLineLength);
            return LineRead;
        }
        if (reader.endOfData) {
            if (reader.count == 0) return LineEnd;
            uint32_t length = reader.count < kMaxLineLength ? reader.count : kMaxLineLength;
            handOut(reader, line, length, length);  // the last line, without CR LF
            return LineRead;
        }
        if (!refill(reader)) return LineReadFailed;
    }
}
