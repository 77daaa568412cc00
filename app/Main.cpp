// quarnel.exe: a windowed program that lives in the notification area.
#include <windows.h>

#include <cwchar>

#include "app/MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    // "/show" leaves the window shown after start (the demo uses it).
    keepWindowShown = commandLine && wcsstr(commandLine, L"/show") != nullptr;
    return runApplication(instance);
}
