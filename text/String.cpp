/*
 * Holds a growing, zero-terminated text in a buffer that each String owns alone. Every way of
 * adding text ends in appendRaw, the one place that allocates, and release is the one place that
 * empties. Because appendRaw ignores a count of zero, the buffer is null exactly while the size is
 * 0, and the other methods rely on that.
 */
#include "text/String.h"

#include <cstring>
#include <cwchar>
#include <utility>

// The String is the text layer's ground: the text functions (Text.h) stand
// on it, so it counts its texts itself.
static uint32_t lengthOf(const wchar_t* text) { return text ? static_cast<uint32_t>(wcslen(text)) : 0; }

String::String() : buffer(nullptr), size(0), capacity(0) {}

String::String(const wchar_t* text) : String() { appendRaw(text, lengthOf(text)); }

String::String(const wchar_t* text, uint32_t count) : String() { appendRaw(text, count); }

String::String(const String& other) : String() { appendRaw(other.buffer, other.size); }

String::String(String&& other) noexcept
    : buffer(other.buffer), size(other.size), capacity(other.capacity) {
    // Both destructors will run, so the source must give up the buffer or it would be deleted
    // twice.
    other.buffer = nullptr;
    other.size = 0;
    other.capacity = 0;
}

String::~String() { release(); }

String& String::operator=(const String& other) {
    assign(other);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        // Releasing before the swaps means the other String receives the empty state, not this
        // one's old text.
        release();
        std::swap(buffer, other.buffer);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
    }
    return *this;
}

void String::assign(const wchar_t* text) {
    // The whole of its own text is already in place. A null text goes on and empties the String.
    if (text && text == buffer) return;
    String copy(text);  // the text may point into this String's own buffer
    *this = std::move(copy);
}

void String::assign(const String& other) {
    if (this == &other || equals(other)) return;
    assign(other.buffer);
}

void String::append(const wchar_t* text) {
    // appendRaw deletes the old buffer before it copies the new characters, so a source inside it
    // would be gone when the String grows.
    if (text && buffer && text >= buffer && text < buffer + capacity) {
        String copy(text);  // appending a piece of itself
        appendRaw(copy.buffer, copy.size);
        return;
    }
    appendRaw(text, lengthOf(text));
}

void String::append(const String& other) {
    if (&other == this) {
        String copy(other);
        appendRaw(copy.buffer, copy.size);
        return;
    }
    appendRaw(other.buffer, other.size);
}

void String::appendChar(wchar_t c) { appendRaw(&c, 1); }

void String::ensureTrailingBackslash() {
    if (size == 0 || buffer[size - 1] != L'\\') appendChar(L'\\');
}

void String::trim() {
    uint32_t end = size;
    while (end > 0 && buffer[end - 1] == L' ') --end;
    uint32_t start = 0;
    while (start < end && buffer[start] == L' ') ++start;
    if (start == 0 && end == size) return;
    // When only blanks were there the count is 0, so the result has no buffer.
    String trimmed(buffer + start, end - start);
    *this = std::move(trimmed);
}

bool String::equals(const String& other) const {
    // The size test comes first because an empty String has a null buffer; it also makes two empty
    // Strings unequal.
    return size != 0 && size == other.size && wmemcmp(buffer, other.buffer, size) == 0;
}

bool String::equals(const wchar_t* text) const {
    uint32_t n = lengthOf(text);
    return size != 0 && n == size && wmemcmp(buffer, text, size) == 0;
}

void String::release() {
    delete[] buffer;
    buffer = nullptr;
    size = 0;
    capacity = 0;
}

void String::appendRaw(const wchar_t* text, uint32_t count) {
    if (!text || count == 0) return;
    // The extra one is the terminator: 15 characters fill a capacity of 16, and one more doubles
    // it to 32.
    if (size + count + 1 > capacity) {
        uint32_t grown = capacity ? capacity * 2 : 16;
        while (grown < size + count + 1) grown *= 2;
        wchar_t* larger = new wchar_t[grown];
        if (size) wmemcpy(larger, buffer, size);
        delete[] buffer;
        buffer = larger;
        capacity = grown;
    }
    wmemcpy(buffer + size, text, count);
    size += count;
    buffer[size] = 0;
}
