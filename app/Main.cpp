// quarnel.exe: a windowed program that lives in the notification area.
#include <windows.h>

#include <cwchar>

#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "base/Log.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    // A second start of this installation (the Run key and a manual start
    // together) only brings the running one forward, changing nothing.
    if (!claimSingleInstance()) {
        showRunningInstance();
        return 0;
    }
    // "/show" leaves the window shown after start (the demo uses it).
    keepWindowShown = commandLine && wcsstr(commandLine, L"/show") != nullptr;
    // "/stdout" writes every log line to the standard output as well, for the
    // program that started this one (the demo reads them so, whatever log= says).
    if (commandLine && wcsstr(commandLine, L"/stdout") != nullptr) {
        HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        if (output != INVALID_HANDLE_VALUE) copyLogLinesTo(output);
    }
    return runApplication(instance);
}
