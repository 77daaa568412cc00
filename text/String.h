// String: a UTF-16 text value that owns its buffer.
//
// An empty String holds no buffer; text() then yields no text (nullptr), which
// callers tell apart from a present text. Copies never share a buffer.
#pragma once

#include <cstdint>

class String {
public:
    String();
    String(const wchar_t* text);  // absent or empty text gives an empty String
    String(const wchar_t* text, uint32_t count);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    void assign(const wchar_t* text);
    void assign(const String& other);
    void append(const wchar_t* text);
    void append(const String& other);
    void appendChar(wchar_t c);
    void ensureTrailingBackslash();
    void trim();  // U+0020 only: the end first, then the start

    const wchar_t* text() const { return buffer; }     // nullptr when empty
    const wchar_t* orEmpty() const { return buffer ? buffer : L""; }  // for Win32 calls
    uint32_t length() const { return size; }
    bool isEmpty() const { return size == 0; }
    wchar_t charAt(uint32_t index) const { return index < size ? buffer[index] : 0; }
    wchar_t lastChar() const { return size ? buffer[size - 1] : 0; }
    bool equals(const String& other) const;
    bool equals(const wchar_t* text) const;  // both sides non-empty and identical
    void release();

private:
    void appendRaw(const wchar_t* text, uint32_t count);

    wchar_t* buffer;
    uint32_t size;
    uint32_t capacity;
};
