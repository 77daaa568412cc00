// quarnel.exe: a windowed program that lives in the notification area.
#include <windows.h>

#include <cwchar>

#include "app/MainWindow.h"
#include "app/SingleInstance.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    // A second start of this installation (the Run key and a manual start
    // together) only brings the running one forward, changing nothing.
    if (!claimSingleInstance()) {
        showRunningInstance();
        return 0;
    }
    // "/show" leaves the window shown after start (the demo uses it).
    keepWindowShown = commandLine && wcsstr(commandLine, L"/show") != nullptr;
    return runApplication(instance);
}
