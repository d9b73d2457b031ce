#!/usr/bin/env bash
# Runs a test program on a display of its own, for tests that read the screen back, move the mouse or need a
# window manager (--window-manager starts openbox first). The tests learn it from TONVESSEL_OWN_DISPLAY and
# TONVESSEL_WINDOW_MANAGER and skip themselves on the shared display of the ordinary run.
set -euo pipefail
manager=0
if [ "${1:-}" = "--window-manager" ]; then
    manager=1
    shift
fi
if ! command -v xvfb-run >/dev/null || { [ "$manager" = 1 ] && ! command -v openbox >/dev/null; }; then
    echo "xvfb-run or openbox missing" >&2
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
    manager="$1"
    shift
    if [ "$manager" = 1 ]; then
        openbox >/dev/null 2>&1 &
        wm=$!
        trap "kill $wm 2>/dev/null || true" EXIT
        for _ in $(seq 1 200); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.05
        done
        export TONVESSEL_WINDOW_MANAGER=openbox
    fi
    TONVESSEL_OWN_DISPLAY=1 "$@"
' bash "$manager" "$@"
