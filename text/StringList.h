// StringList: an ordered list of String items guarded by a busy flag.
//
// Every operation except count() and flattenedLength() takes the busy flag,
// waiting (1 ms sleeps) while another thread holds it. Items are reached in
// constant time by index (head, tail and any walk alike); a list that is built
// "indexed" also answers contains() in constant time, which the event queues
// and the delete synchronization need for lists of 100,000 paths.
//
// The list behaves as a linked list with a head node would: an empty list
// yields an empty head item for any index, and a bad index on a non-empty list
// shows a message box (once the list is free again) and leaves the cursor (the
// item the last operation reached) where it was. Each item lives at its own address until it is
// removed, so a reference from get() survives appends and other removals.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "text/String.h"

class StringList {
public:
    explicit StringList(bool indexed = false);
    ~StringList();
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    void append(const wchar_t* text);
    void append(const String& item);
    String& get(uint32_t index);
    void removeAt(uint32_t index);
    void clear();
    uint32_t count() const { return itemCount.load(); }
    std::optional<String> flatten();
    uint32_t flattenedLength() const { return lastFlattenedLength.load(); }
    bool contains(const wchar_t* text);
    void destroy();  // frees every item; a second call does nothing

    // Joins every item as flatten() does and removes them all, in one hold of
    // the busy flag, so that no item appended meanwhile is lost or doubled.
    std::optional<String> takeAll();

private:
    void lock();
    void unlock();
    bool badIndex(uint32_t index) const;  // caller holds the flag
    // The box, shown once the flag is released: every other user of the list
    // would otherwise wait for the user to answer it.
    static void reportBadIndex(uint32_t index);
    void indexAdd(const String& item);
    void indexRemove(const String& item);

    std::deque<std::unique_ptr<String>> items;  // the nodes, in index order
    String headItem;           // the empty item of an empty list
    uint32_t cursor;           // index the last positioning reached
    std::atomic<uint32_t> itemCount;
    std::atomic<uint32_t> lastFlattenedLength;
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    bool indexed;
    std::unordered_map<std::wstring, uint32_t> upperIndex;  // upper-cased item -> copies
};
