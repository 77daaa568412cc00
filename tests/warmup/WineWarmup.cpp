// Started once before the tests: it makes Wine start its background processes
// (services, the desktop and its notification area) with no inherited output,
// so that they do not keep the test runner's pipes open after a test ends.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    HWND window = CreateWindowExW(0, L"STATIC", L"warm-up", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    DestroyWindow(window);
    return 0;
}
