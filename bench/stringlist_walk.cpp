// How long StringList::get takes at the head, at the tail and while walking
// the indexes down from the last to 0 (as the delete synchronization does) or
// up, for lists of 10,000, 100,000 and 1,000,000 paths. Constant time shows as
// figures that do not grow with the size (a walk from the head would grow
// tenfold per step; what growth there is comes from cache misses on items
// spread over more memory). Prints one line per measurement.
#include <windows.h>

#include <cstdio>
#include <string>

#include "text/StringList.h"

static double nowMicroseconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return 1e6 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

static void fill(StringList& list, uint32_t items) {
    for (uint32_t i = 0; i < items; ++i) {
        std::wstring path = L"C:\\target\\folder" + std::to_wstring(i % 100) + L"\\file" +
                            std::to_wstring(i) + L".txt";
        list.append(path.c_str());
    }
}

// Runs `step` `calls` times and prints the time per call in nanoseconds.
template <typename Step>
static void measure(const char* what, uint32_t items, uint32_t calls, Step step) {
    static volatile uint64_t sink = 0;  // keeps the calls from being optimised away
    double start = nowMicroseconds();
    for (uint32_t i = 0; i < calls; ++i) sink += step(i);
    double elapsed = nowMicroseconds() - start;
    std::printf("%-30s %7u items  %7.1f ns per call\n", what, items, 1000.0 * elapsed / calls);
}

static void run(uint32_t items) {
    StringList list;
    fill(list, items);
    measure("get, last index down to 0", items, items,
            [&](uint32_t i) { return list.get(items - 1 - i).length(); });
    measure("get, 0 up to last index", items, items, [&](uint32_t i) { return list.get(i).length(); });
    measure("get(0), head", items, items, [&](uint32_t) { return list.get(0).length(); });
    measure("get(count - 1), tail", items, items,
            [&](uint32_t) { return list.get(list.count() - 1).length(); });
    measure("get(0) + removeAt(0), drain", items, items, [&](uint32_t) {
        uint32_t length = list.get(0).length();
        list.removeAt(0);
        return length;
    });
}

int wmain() {
    run(10000);
    run(100000);
    run(1000000);  // past every cache: the figure levels off instead of growing tenfold
    return 0;
}
