#!/usr/bin/env bash
# Starts the standalone application on the test display, waits for its window, saves a screenshot
# as PNG, checks that it is not blank and closes the application. Exits 77 (skipped) without a display.
set -euo pipefail

app="$1"
png="$2"

if [ -z "${DISPLAY:-}" ]; then
    echo "DISPLAY is not set: skipped"
    exit 77
fi

# A private home keeps the user's settings and audio set-up out of the test.
home="$(mktemp -d)"
log="$home/app.log"
pid=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$log" 2>&1 &
pid=$!

# The largest viewable top-level window whose name mentions the product.
find_window()
{
    { xwininfo -root -children 2>/dev/null || true; } | { grep -o '^ *0x[0-9a-f]* "[^"]*Tonvessel[^"]*"' || true; } | awk '{print $1}' |
        while read -r id; do
            info="$(xwininfo -id "$id" 2>/dev/null)" || continue
            grep -q 'Map State: IsViewable' <<<"$info" || continue
            w="$(awk '/Width:/ {print $2}' <<<"$info")"
            h="$(awk '/Height:/ {print $2}' <<<"$info")"
            echo "$((w * h)) $id $w $h"
        done | sort -n | tail -1 || true
}

window=""
for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the application exited before showing a window:"
        cat "$log"
        exit 1
    fi
    window="$(find_window)"
    [ -n "$window" ] && break
    sleep 0.1
done

if [ -z "$window" ]; then
    echo "no window of the application appeared"
    cat "$log"
    exit 1
fi

read -r _ id width height <<<"$window"
echo "window $id, ${width}x${height}"

# Give the first paint time to land; the check below fails on an unpainted window.
sleep 2
mkdir -p "$(dirname "$png")"
xwd -silent -id "$id" | convert xwd:- "png:$png"

deviation="$(convert "$png" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
echo "screenshot $png, grey standard deviation $deviation"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || { echo "the window is blank"; exit 1; }

kill "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    echo "the application did not close"
    exit 1
fi
pid=""
echo "closed"
