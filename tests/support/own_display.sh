#!/usr/bin/env bash
# Runs a test program on an X server of its own, so that tests running side by side never share the clipboard,
# the focus, the windows or the mouse of one display. The arguments are the program and its flags;
# --screen WxH first sets the screen's size (1600x1200 without it); --window-manager then starts openbox on that
# display (full screen needs one). The program finds
# TONVESSEL_OWN_DISPLAY set, and TONVESSEL_WINDOW_MANAGER with the window manager.
set -euo pipefail
manager=0
screen=1600x1200
if [ "${1:-}" = "--screen" ]; then
    screen="$2"
    shift 2
fi
if [ "${1:-}" = "--window-manager" ]; then
    manager=1
    shift
    if ! command -v openbox >/dev/null; then
        echo "own_display: openbox missing" >&2
        exit 77
    fi
fi
dir="$(mktemp -d)"
mkfifo "$dir/display"
# -displayfd picks a free display number itself, so parallel starts never collide.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
wm=""
cleanup() {
    if [ -n "$wm" ]; then
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
    fi
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
if ! read -r -t 60 number <"$dir/display"; then
    echo "own_display: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$number" TONVESSEL_OWN_DISPLAY=1
if [ "$manager" = 1 ]; then
    openbox >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
    export TONVESSEL_WINDOW_MANAGER=openbox
fi
set +e
"$@"
status=$?
set -e
exit "$status"
