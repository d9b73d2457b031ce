#!/usr/bin/env bash
# Runs a test program on an X server of its own, so that tests running side by side never share the clipboard,
# the focus or the windows of one display. The arguments are the program and its flags.
set -euo pipefail
dir="$(mktemp -d)"
mkfifo "$dir/display"
# -displayfd picks a free display number itself, so parallel starts never collide.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
cleanup() {
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
if ! read -r -t 60 number <"$dir/display"; then
    echo "own_display: Xvfb did not start" >&2
    exit 1
fi
set +e
DISPLAY=":$number" "$@"
status=$?
set -e
exit "$status"
