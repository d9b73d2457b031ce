#!/usr/bin/env bash
# Runs a test program on a display of its own with openbox managing it; the arguments are the program and its flags.
set -euo pipefail
if ! command -v openbox >/dev/null || ! command -v xvfb-run >/dev/null; then
    echo "openbox or xvfb-run missing" >&2
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    trap "kill $wm 2>/dev/null || true" EXIT
    for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
    TONVESSEL_WINDOW_MANAGER=openbox "$@"
' bash "$@"
