// The reader keeps a window of decoded text: each refill reads the next bytes,
// decodes them after what is left, and a line is cut from the front. A
// character split between two reads waits in `carry` for the rest of it; a
// line longer than the window gathers in `pending` until its end comes.
#include "config/LineReader.h"

#include <cstring>
#include <cwchar>

static const wchar_t kLineFeed = 0x000A;
static const wchar_t kCarriageReturn = 0x000D;
static const wchar_t kReversedMark = 0xFFFE;
static const wchar_t kReplacement = 0xFFFD;

void beginLineReader(LineReader& reader, HANDLE file) {
    reader.file = file;
    reader.encoding = EncodingUndecided;
    reader.endOfData = false;
    reader.carryCount = 0;
    reader.first = 0;
    reader.count = 0;
    reader.pending.release();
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

static void decodeUtf16(LineReader& reader, const unsigned char* bytes, uint32_t size, bool final,
                        bool bigEndian) {
    uint32_t i = 0;
    for (; i + 1 < size; i += 2) {
        emit(reader, bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8));
    }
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

// Bytes of the system's ANSI code page; a lead byte whose second byte comes
// with the next read waits for it.
static void decodeAnsi(LineReader& reader, const unsigned char* bytes, uint32_t size, bool final) {
    uint32_t whole = 0;
    while (whole < size) {
        uint32_t length = IsDBCSLeadByteEx(CP_ACP, bytes[whole]) ? 2 : 1;
        if (whole + length > size) break;
        whole += length;
    }
    if (whole < size && !final) keepForNextRead(reader, bytes + whole, size - whole);
    if (final) whole = size;
    if (whole == 0) return;
    wchar_t units[kLineReaderUnits];  // never more units than bytes
    int count = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(whole),
                                    units, kLineReaderUnits);
    for (int i = 0; i < count; ++i) emit(reader, units[i]);
}

// Walks bytes as UTF-8, across reads; false at the first byte that belongs
// to no character. A sequence cut by the end of the file counts as valid.
struct Utf8Check {
    unsigned char lead;
    uint32_t length;  // of the sequence in hand, 0 between sequences
    uint32_t seen;
};

static bool validUtf8(Utf8Check& check, const unsigned char* bytes, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        unsigned char byte = bytes[i];
        if (check.length == 0) {
            check.length = utf8SequenceLength(byte);
            if (check.length == 0) return false;
            check.lead = byte;
            check.seen = 1;
        } else if (!validContinuation(check.lead, check.seen++, byte)) {
            return false;
        }
        if (check.seen == check.length) check.length = 0;
    }
    return true;
}

// Whether these first bytes and the rest of the file are UTF-8; the file
// position is put back where it was.
static bool fileIsUtf8(HANDLE file, const unsigned char* bytes, uint32_t size) {
    Utf8Check check = {0, 0, 0};
    if (!validUtf8(check, bytes, size)) return false;
    LARGE_INTEGER zero = {}, position = {};
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return true;
    bool valid = true;
    unsigned char chunk[65536];
    DWORD got = 0;
    while (valid && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        valid = validUtf8(check, chunk, got);
    }
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    return valid;
}

// The encoding by the first bytes; `skip` is set past a byte-order mark.
static int decideEncoding(HANDLE file, const unsigned char* bytes, uint32_t size, uint32_t& skip) {
    skip = 0;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        skip = 2;
        return EncodingUtf16;
    }
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        skip = 2;
        return EncodingUtf16BigEndian;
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
    return fileIsUtf8(file, bytes, size) ? EncodingUtf8 : EncodingAnsi;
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
        reader.encoding = decideEncoding(reader.file, bytes, size, start);
    }
    const unsigned char* text = bytes + start;
    switch (reader.encoding) {
    case EncodingUtf16:
    case EncodingUtf16BigEndian:
        decodeUtf16(reader, text, size - start, reader.endOfData, reader.encoding == EncodingUtf16BigEndian);
        break;
    case EncodingAnsi:
        decodeAnsi(reader, text, size - start, reader.endOfData);
        break;
    default:
        decodeUtf8(reader, text, size - start, reader.endOfData);
        break;
    }
    return true;
}

// The line: what is pending and `length` units of the window; `consumed`
// units (the line and its end) leave the window.
static void handOut(LineReader& reader, String& line, uint32_t length, uint32_t consumed) {
    line = reader.pending;
    line.append(String(reader.units + reader.first, length));
    reader.pending.release();
    reader.first += consumed;
    reader.count -= consumed;
}

// Index of the first CR or LF in the window, or its count.
static uint32_t lineEndIn(const LineReader& reader) {
    const wchar_t* text = reader.units + reader.first;
    for (uint32_t i = 0; i < reader.count; ++i) {
        if (text[i] == kLineFeed || text[i] == kCarriageReturn) return i;
    }
    return reader.count;
}

int readLine(LineReader& reader, String& line) {
    for (;;) {
        const wchar_t* text = reader.units + reader.first;
        uint32_t end = lineEndIn(reader);
        bool lastUnit = end + 1 == reader.count;
        // A CR at the window's end waits to see whether an LF follows.
        if (end < reader.count && !(text[end] == kCarriageReturn && lastUnit && !reader.endOfData)) {
            bool crLf = text[end] == kCarriageReturn && !lastUnit && text[end + 1] == kLineFeed;
            handOut(reader, line, end, end + (crLf ? 2 : 1));
            return LineRead;
        }
        if (reader.endOfData) {
            if (reader.count == 0 && reader.pending.isEmpty()) return LineEnd;
            handOut(reader, line, reader.count, reader.count);  // the last line, without a line end
            return LineRead;
        }
        // No line end yet: the window's text joins the pending start of the
        // line (all but a last CR), and the window takes the next bytes.
        uint32_t keep = (reader.count > 0 && text[reader.count - 1] == kCarriageReturn) ? 1 : 0;
        reader.pending.append(String(text, reader.count - keep));
        reader.first += reader.count - keep;
        reader.count = keep;
        if (!refill(reader)) return LineReadFailed;
    }
}
