// The list keeps its items in a deque of separately allocated nodes: reaching
// index i is constant time wherever i lies, and no item ever moves, so the
// references get() hands out stay valid while other threads append. The busy
// flag guards every member except the two atomic counters.
#include "text/StringList.h"

#include <windows.h>

#include "text/LetterCase.h"
#include "text/Text.h"
#include "text/TextTexts.h"

StringList::StringList(bool indexed)
    : cursor(0), itemCount(0), lastFlattenedLength(0), indexed(indexed) {}

StringList::~StringList() { destroy(); }

void StringList::lock() {
    // A short spin first: most holds last microseconds, and a 1 ms sleep per
    // contended operation would dominate a busy queue.
    for (int spin = 0; busy.test_and_set(std::memory_order_acquire); ++spin) {
        if (spin < 50) {
            SwitchToThread();
        } else {
            Sleep(1);
        }
    }
}

void StringList::unlock() { busy.clear(std::memory_order_release); }

bool StringList::badIndex(uint32_t index) const { return !items.empty() && index >= items.size(); }

void StringList::reportBadIndex(uint32_t index) {
    String text = uintToText(index);
    MessageBoxW(nullptr, text.orEmpty(), kIndexErrorCaption, 0);
}

static std::wstring upperKey(const String& item) {
    std::optional<String> upper = upperCopy(item.text());
    return upper ? std::wstring(upper->orEmpty(), upper->length()) : std::wstring();
}

void StringList::indexAdd(const String& item) {
    if (indexed && !item.isEmpty()) ++upperIndex[upperKey(item)];
}

void StringList::indexRemove(const String& item) {
    if (!indexed || item.isEmpty()) return;
    auto found = upperIndex.find(upperKey(item));
    if (found != upperIndex.end() && --found->second == 0) upperIndex.erase(found);
}

void StringList::append(const wchar_t* text) { append(String(text)); }

void StringList::append(const String& item) {
    std::unique_ptr<String> node(new String(item));  // copied before the flag is taken
    lock();
    indexAdd(*node);
    items.push_back(std::move(node));
    cursor = static_cast<uint32_t>(items.size() - 1);
    itemCount = static_cast<uint32_t>(items.size());
    unlock();
}

String& StringList::get(uint32_t index) {
    lock();
    String* result = &headItem;
    bool bad = badIndex(index);
    if (!items.empty()) {
        if (!bad) cursor = index;
        result = items[cursor].get();
    }
    unlock();
    if (bad) reportBadIndex(index);
    return *result;
}

void StringList::removeAt(uint32_t index) {
    std::unique_ptr<String> removed;  // freed after the flag is released
    lock();
    bool bad = badIndex(index);
    if (!items.empty() && !bad) {
        removed = std::move(items[index]);
        indexRemove(*removed);
        if (index == 0) {
            items.pop_front();
        } else if (index == items.size() - 1) {
            items.pop_back();
        } else {
            items.erase(items.begin() + index);
        }
        cursor = 0;
        itemCount = static_cast<uint32_t>(items.size());
    }
    unlock();
    if (bad) reportBadIndex(index);
}

void StringList::clear() {
    std::deque<std::unique_ptr<String>> removed;
    lock();
    removed.swap(items);
    upperIndex.clear();
    cursor = 0;
    itemCount = 0;
    unlock();
}

static String joinLines(const std::deque<std::unique_ptr<String>>& items) {
    String joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) joined.append(L"\r\n");
        joined.append(*items[i]);
    }
    return joined;
}

std::optional<String> StringList::flatten() {
    lock();
    std::optional<String> result;
    if (!items.empty()) {
        result = joinLines(items);
        lastFlattenedLength = result->length();
    }
    unlock();
    return result;
}

std::optional<String> StringList::takeAll() {
    std::deque<std::unique_ptr<String>> taken;
    lock();
    taken.swap(items);
    upperIndex.clear();
    cursor = 0;
    itemCount = 0;
    unlock();
    // Joined outside the flag so that appending threads wait only for the swap.
    if (taken.empty()) return std::nullopt;
    String joined = joinLines(taken);
    lastFlattenedLength = joined.length();
    return joined;
}

bool StringList::contains(const wchar_t* text) {
    lock();
    bool found = false;
    if (indexed) {
        String probe(text);
        found = !probe.isEmpty() && upperIndex.count(upperKey(probe)) != 0;
    } else {
        for (size_t i = items.size(); i-- > 0 && !found;) {
            found = compareTextIgnoreCase(items[i]->text(), text) == 0;
        }
    }
    unlock();
    return found;
}

void StringList::destroy() { clear(); }
