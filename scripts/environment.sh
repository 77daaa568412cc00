# Shared by the project's scripts: installs what is missing, and gives a build
# folder its own Wine prefix, a persistent wineserver and an X display.
# Source it; it defines functions only.

QUARNEL_PACKAGES="cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64 xvfb xauth"

install_missing_packages() {
    local missing=""
    for package in $QUARNEL_PACKAGES; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
}

configure_and_build() {  # build folder, extra cmake arguments...
    local build="$1"; shift
    cmake -S "$QUARNEL_ROOT" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
        -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$build" -j "$(nproc)" -- --no-print-directory
}

start_wine() {  # build folder
    export WINEPREFIX="$1/wineprefix"
    export WINEDEBUG=-all
    export WINEARCH=win64
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
        # A crashing program must end, not wait at Wine's crash dialog.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    fi
    wineserver -p 2>/dev/null || true  # already running for this prefix: use it
    # Our Xvfb has no window manager: unmanaged windows spare Wine its 2-second
    # wait for one each time a window is hidden or destroyed. On a display of
    # the user's own, windows are managed as usual.
    if [ -n "${QUARNEL_XVFB_PID:-}" ]; then
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
    else
        wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null || true
    fi
    # Wine's background processes (services, the desktop) outlive the program
    # that started them and keep its output open: start them now, detached.
    if [ -f "$1/tests/wine_warmup.exe" ]; then
        wine "$1/tests/wine_warmup.exe" >/dev/null 2>&1 </dev/null || true
    else
        wine cmd /c exit >/dev/null 2>&1 </dev/null || true
    fi
}

stop_wine() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    return 0
}

start_display() {
    if [ -n "${QUARNEL_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    QUARNEL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
    echo "Xvfb did not start" >&2
    return 1
}

stop_display() {
    [ -n "${QUARNEL_XVFB_PID:-}" ] && kill "$QUARNEL_XVFB_PID" 2>/dev/null
    return 0
}
