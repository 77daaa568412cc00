// Latency of live mirroring: saves one file at a time in a watched source
// folder and measures how long until the running program has put it, whole,
// into the target. Prints every figure and the median.
//   bench_live_latency.exe <source folder> <target folder> <count>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

static double nowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

static bool save(const std::wstring& path, DWORD bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string content(bytes, 'q');
    DWORD written = 0;
    bool ok = WriteFile(file, content.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    return ok;
}

static bool arrived(const std::wstring& path, DWORD bytes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
           data.nFileSizeHigh == 0 && data.nFileSizeLow == bytes;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fwprintf(stderr, L"usage: bench_live_latency <source> <target> <count>\n");
        return 2;
    }
    std::wstring source = argv[1];
    std::wstring target = argv[2];
    int count = _wtoi(argv[3]);
    const DWORD bytes = 4096;
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        std::wstring name = L"\\latency-" + std::to_wstring(i) + L".txt";
        double start = nowMs();
        if (!save(source + name, bytes)) {
            fwprintf(stderr, L"cannot write %ls\n", (source + name).c_str());
            return 1;
        }
        while (!arrived(target + name, bytes)) {
            if (nowMs() - start > 30000) {
                wprintf(L"file %d: not mirrored within 30 s\n", i);
                return 1;
            }
            Sleep(1);
        }
        double latency = nowMs() - start;
        latencies.push_back(latency);
        wprintf(L"  file %2d: %7.1f ms\n", i + 1, latency);
        Sleep(300);  // each file alone in the queue, as a user saving a file
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    size_t n = sorted.size();
    double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    wprintf(L"latency median of %d: %.1f ms (min %.1f, max %.1f)\n", count, median, sorted.front(),
            sorted.back());
    return 0;
}
