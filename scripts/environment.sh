# Shared by the project's scripts: installs what is missing, configures and
# builds, and gives a build folder its own Wine prefix, a persistent wineserver
# and an X display. Source it; it defines functions only.
#
# Each step is quiet when it works; when one fails, its output is printed with
# the step's name (run_step).

# What building and running quarnel.exe needs; the tests add clang (the second
# compiler's check), the headless demo imagemagick (its screenshots).
QUARNEL_PACKAGES="cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64 xvfb xauth"
QUARNEL_TEST_PACKAGES="clang"
QUARNEL_DEMO_PACKAGES="imagemagick"

# Runs a command with its output kept aside: nothing is printed when it
# succeeds; when it fails, the step's name, its exit status and its output;
# when Ctrl+C ended it, one line.
run_step() {  # step name, command...
    local step="$1"; shift
    local output status=0
    output="$(mktemp)"
    "$@" >"$output" 2>&1 </dev/null || status=$?
    if [ "$status" -eq 130 ]; then
        echo "---- $step interrupted (Ctrl+C)" >&2  # its output would only say so at length
    elif [ "$status" -ne 0 ]; then
        {
            echo "---- $step failed (exit status $status): $*"
            cat "$output"
            echo "---- end of the output of: $step"
        } >&2
    fi
    rm -f "$output"
    return "$status"
}

install_missing_packages() {  # packages beyond QUARNEL_PACKAGES...
    local missing="" status
    for package in $QUARNEL_PACKAGES "$@"; do
        status=0
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || status=$?
        # A look ended by Ctrl+C says nothing of the package: stop here.
        [ "$status" -lt 128 ] || return "$status"
        [ "$status" -eq 0 ] || missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    run_step "package list update (apt-get update)" $sudo apt-get update -qq
    # shellcheck disable=SC2086
    run_step "package install (apt-get install$missing)" \
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
}

configure() {  # build folder, extra cmake arguments...
    local build="$1"; shift
    run_step "configure ($build)" cmake -S "$QUARNEL_ROOT" -B "$build" \
        -DCMAKE_TOOLCHAIN_FILE="$QUARNEL_ROOT/cmake/mingw-w64-posix.cmake" \
        -DCMAKE_BUILD_TYPE=Release "$@"
}

build() {  # build folder, targets... (none: all)
    local build="$1"; shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    run_step "build ($build${1:+: $*})" cmake --build "$build" "${targets[@]}" \
        -j "${BUILD_JOBS:-$(nproc)}" -- --no-print-directory
}

configure_and_build() {  # build folder, extra cmake arguments...
    configure "$@"
    build "$1"
}

# Wine's programs are started in sessions of their own (setsid): Ctrl+C in the
# terminal then reaches only the script, which ends them in order.
start_wine() {  # build folder [, Wine prefix (default: <build folder>/wineprefix)]
    export WINEPREFIX="${2:-$1/wineprefix}"
    export WINEDEBUG=-all
    export WINEARCH=win64
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        run_step "Wine prefix creation ($WINEPREFIX)" setsid -w wineboot -i
        # A crashing program must end, not wait at Wine's crash dialog.
        setsid -w wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    fi
    wineserver -p 2>/dev/null || true  # already running for this prefix: use it
    # Our Xvfb has no window manager: unmanaged windows spare Wine its 2-second
    # wait for one each time a window is hidden or destroyed. On a display of
    # the user's own, windows are managed as usual.
    if [ -n "${QUARNEL_XVFB_PID:-}" ]; then
        setsid -w wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
    else
        setsid -w wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null || true
    fi
    # Wine's background processes (services, the desktop) outlive the program
    # that started them and keep its output open: start them now, detached.
    if [ -f "$1/tests/wine_warmup.exe" ]; then
        setsid -w wine "$1/tests/wine_warmup.exe" >/dev/null 2>&1 </dev/null || true
    else
        setsid -w wine cmd /c exit >/dev/null 2>&1 </dev/null || true
    fi
}

stop_wine() {  # ends every process of the prefix, then its wineserver
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null && wineserver -w 2>/dev/null
    return 0
}

start_display() {
    if [ -n "${QUARNEL_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    # In a session of its own: Ctrl+C would end it before the programs that use it.
    setsid Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    QUARNEL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
    echo "Xvfb did not start" >&2
    return 1
}

# Ends a child process of this shell: asked first, then, after 5 seconds, killed.
end_child() {  # process id
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

stop_display() {
    [ -n "${QUARNEL_XVFB_PID:-}" ] && end_child "$QUARNEL_XVFB_PID"
    return 0
}
