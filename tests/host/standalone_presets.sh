#!/usr/bin/env bash
# Drives the standalone application's own preset menu on a display of its own (openbox is started on it when
# no window manager runs): saves a factory sound as a user preset, loads the default sound, loads the user preset
# back, checks the file, the header, the slots and the saved state, and keeps screenshots. Arguments: the
# application and a folder for the PNGs. Exits 77 (skipped) without a display or the tools.
set -euo pipefail

app="$1"
out="$2"
presetName="E2E Preset"

if [ -z "${DISPLAY:-}" ]; then
    echo "DISPLAY is not set: skipped"
    exit 77
fi
for tool in xdotool xprop import convert compare /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done

# A private home: fresh settings, an empty presets folder and a Trash.
home="$(mktemp -d)"
mkdir -p "$home/.config" "$home/.local/share/Trash/files" "$home/.local/share/Trash/info"
presets="$home/.config/Brambleworth/Tonvessel/Presets"
work="$home/work"
mkdir -p "$work" "$out"
rm -f "$out"/*.png
log="$home/app.log"
pid=""
wm=""
cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    fi
    if [ -n "$wm" ]; then
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

window_manager_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
if ! window_manager_up; then
    command -v openbox >/dev/null || { echo "openbox missing: skipped"; exit 77; }
    # openbox keeps its state under the private home, so runs side by side share nothing; a start that dies
    # (seen once with two test commands running at once) is tried again, twice at most.
    for attempt in 1 2 3; do
        HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
            openbox >>"$home/openbox.log" 2>&1 &
        wm=$!
        deadline=$(($(date +%s) + 60))
        until window_manager_up || ! kill -0 "$wm" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; do
            sleep 0.05
        done
        window_manager_up && break
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
        wm=""
        echo "openbox did not start (attempt $attempt):"
        cat "$home/openbox.log" || true
    done
    window_manager_up || { echo "FAILED: openbox did not start"; exit 1; }
fi

fail()
{
    echo "FAILED: $*"
    import -window root "$out/standalone-presets-failure.png" 2>/dev/null || true
    echo "--- presets folder"
    ls -la "$presets" 2>&1 || true
    echo "--- application output"
    cat "$log" || true
    exit 1
}

# Runs a command every 0.1 s until it succeeds; fails the test after the given number of seconds.
wait_for()
{
    local seconds="$1" what="$2"
    shift 2
    local deadline=$(($(date +%s) + seconds))
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || fail "the application exited while waiting for $what"
        [ "$(date +%s)" -lt "$deadline" ] || fail "no $what within ${seconds} s"
        sleep 0.1
    done
}

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$app" >"$log" 2>&1 &
pid=$!

title="Brambleworth Tonvessel"
window=""
main_window()
{
    window="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)"
    [ -n "$window" ]
}
wait_for 120 "window titled \"$title\"" main_window
echo "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

# The visible top-level windows of the display; the menus, dialogs and tooltips of the application are those
# not there once its window is up.
top_windows()
{
    xdotool search --maxdepth 1 --onlyvisible --name '' 2>/dev/null | LC_ALL=C sort || true
}
baseline=""
others() { LC_ALL=C comm -13 <(echo "$baseline") <(top_windows) | grep . || true; }
only_main() { [ -z "$(others)" ]; }

shot()
{
    import -window "$window" "$1" 2>/dev/null
}

# The screen where the window is, with the menus and dialogs over it.
screen_shot()
{
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1" 2>/dev/null
}

# The header's preset name, found in a screenshot: the header strip is the first run of 30 or more rows of
# one dark colour at the right edge of the window; in it, the name is the first wide patch of drawn pixels
# right after a narrow one (the step arrows), with the brand at the far left. Prints "x y width height" of a
# strip of the name row (in window coordinates) and the point to click, or nothing.
locate_name()
{
    local png="$work/locate.png" size
    shot "$png" || return 0
    size="$(identify -format '%w %h' "$png")"
    convert "$png" -colorspace Gray -depth 8 gray:- | /usr/bin/python3 -c '
import sys
w, h = map(int, sys.argv[1:3])
px = sys.stdin.buffer.read()
if len(px) < w * h:
    sys.exit()
col = w - 4
top, run = None, 0
for y in range(1, min(h, 300)):
    same = px[y * w + col] == px[(y - 1) * w + col] and px[y * w + col] < 64
    run = run + 1 if same else 0
    if run == 29:
        top = y - 29
        break
if top is None:
    sys.exit()
bg = px[(top + 2) * w + col]
rows = range(top + 6, top + 28)
drawn = [any(abs(px[y * w + x] - bg) > 40 for y in rows) for x in range(w)]
patches, x = [], 0
while x < w:
    if not drawn[x]:
        x += 1
        continue
    start, gap = x, 0
    while x < w and gap < 5:
        gap = 0 if drawn[x] else gap + 1
        x += 1
    patches.append((start, x - gap))
for (a0, a1), (b0, b1) in zip(patches, patches[1:]):
    if a1 - a0 < 12 and b1 - b0 > 30:
        nxt = [p[0] for p in patches if p[0] > b1]
        right = (nxt[0] if nxt else w) - 4
        print(b0 - 3, top + 4, right - b0 + 3, 26, b0 + 6, top + 17)
        break
' $size
}

name_box=""
find_name() { name_box="$(locate_name)"; [ -n "$name_box" ]; }

# A stray dialog at start (an audio-device warning, say) is dismissed before the test drives the editor.
for stray in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    case "$(xdotool getwindowname "$stray" 2>/dev/null || true)" in
        "$title" | Openbox | "") ;;
        *) xdotool windowactivate --sync "$stray" key --clearmodifiers Escape 2>/dev/null || true ;;
    esac
done
baseline="$(top_windows)"
wait_for 60 "painted header with the preset name" find_name
read -r cropX cropY cropW cropH clickX clickY <<<"$name_box"
echo "preset name strip ${cropW}x${cropH}+${cropX}+${cropY}, clicked at $clickX,$clickY"

# The look of a state: the name strip (as a hash) and the body under the header (the slot strips, without the
# meters at the sides and the MIX rail, as a PNG and as a hash), from one screenshot. The hashes are of the pixels
# alone: a PNG's bytes hold the times it was made.
read -r winW winH < <(identify -format '%w %h\n' "$work/locate.png")
body="$((winW - 120))x$((winH - cropY - 96))+60+$((cropY + 36))"
look_at()
{
    shot "$work/state.png" || return 1
    convert "$work/state.png" -crop "${cropW}x${cropH}+${cropX}+${cropY}" +repage -depth 8 rgb:- | md5sum >"$work/$1.name"
    convert "$work/state.png" -crop "$body" +repage "$work/$1-body.png"
    convert "$work/$1-body.png" -depth 8 rgb:- | md5sum >"$work/$1.body"
}

# Bodies of two looks that differ in no more than a few edge pixels (a part repainted after a menu closed
# may blend its edges a shade differently).
bodies_alike()
{
    local differing
    differing="$(compare -metric AE -fuzz 3% "$work/$1-body.png" "$work/$2-body.png" null: 2>&1 | awk '{ print int($1) }')"
    [ -n "$differing" ] && [ "$differing" -lt 400 ]
}

# Leaves the pointer off the window, so no hover highlight or tooltip shows in the screenshots (at the start it
# is in the middle of the screen, over the window).
pointer_away() { xdotool mousemove 0 0; }

# Waits until the window has looked the same twice with no menu, dialog or tooltip open and the pointer away,
# keeps that look under the given label and runs the given test on it.
settled()
{
    local label="$1"
    shift
    only_main || return 1
    pointer_away
    look_at "$label" || return 1
    sleep 0.2
    only_main || return 1
    look_at now || return 1
    cmp -s "$work/$label.name" "$work/now.name" && cmp -s "$work/$label.body" "$work/now.body" || return 1
    "$@" "$label"
}
always() { true; }
# Tests of the look just taken: the name differs from another look's; name and body match another look's.
name_differs_from() { ! cmp -s "$work/$1.name" "$work/$2.name"; }
looks_like() { cmp -s "$work/$1.name" "$work/$2.name" && bodies_alike "$1" "$2"; }

wait_for 30 "steady header" settled default always

# True when the window's screenshot is not one flat colour (X shows a new window black until it is painted).
painted()
{
    local png="$work/painted.png" deviation
    import -window "$1" "$png" 2>/dev/null || return 1
    deviation="$(convert "$png" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
    awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }'
}

menu=""
menu_open()
{
    menu="$(others | tail -1)"
    [ -n "$menu" ] && painted "$menu"
}

# Opens the preset menu by clicking the name, then types the given keys into it.
choose_in_menu()
{
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool mousemove --window "$window" "$clickX" "$clickY" click 1
    wait_for 30 "preset menu" menu_open
    local key
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
    done
}

dialog=""
dialog_open()
{
    dialog="$(xdotool search --onlyvisible --name '^Save preset$' 2>/dev/null | head -1 || true)"
    [ -n "$dialog" ] && painted "$dialog"
}
dialog_focused()
{
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && return 0
    xdotool windowactivate "$dialog" 2>/dev/null || true
    return 1
}

# 1. A sound other than the default one: the first factory preset, the entry after the default one.
choose_in_menu Down Down Return
pointer_away
wait_for 30 "header showing the factory preset" settled factory name_differs_from default
bodies_alike factory default && echo "factory preset loaded, the slots look as before" ||
    echo "factory preset loaded, the slots changed"

# 2. Save as: from the bottom of the menu, up past "Import preset...", "Export preset...", "Show the presets
#    folder" and the delete entry (disabled on a factory preset) to "Save as...".
choose_in_menu Up Up Up Up
screen_shot "$out/standalone-presets-menu.png"
xdotool key Return
wait_for 30 "\"Save preset\" dialog" dialog_open
wait_for 30 "focus in the dialog" dialog_focused
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$presetName"
screen_shot "$out/standalone-presets-save-dialog.png"
xdotool key Return

file="$presets/$presetName.tonvessel"
saved() { [ -s "$file" ]; }
wait_for 30 "preset file \"$file\"" saved
grep -q "$presetName" "$file" || fail "the preset file does not hold the preset name"
pointer_away
wait_for 30 "header showing the saved preset" settled saved name_differs_from factory
bodies_alike saved factory || fail "saving changed the slots"
shot "$out/standalone-presets-saved.png"
echo "saved $file ($(stat -c %s "$file") bytes)"

# 3. The default sound: the entry at the top of the menu.
choose_in_menu Down Return
pointer_away
wait_for 30 "header showing the default sound again" settled reset looks_like default
echo "default sound loaded"

# 4. The saved preset back from the "User" submenu: up past the two file entries, "Show the presets folder",
#    the delete, "Save as...", "Save" and revert entries (the last two disabled on an unchanged default sound).
choose_in_menu Up Up Up Up Up Right
submenu_open() { [ "$(others | wc -l)" -ge 2 ] && painted "$(others | tail -1)"; }
wait_for 30 "\"User\" submenu" submenu_open
screen_shot "$out/standalone-presets-user-menu.png"
xdotool key Return
pointer_away
wait_for 30 "header showing the loaded user preset" settled loaded looks_like saved
shot "$out/standalone-presets.png"
echo "user preset loaded"

deviation="$(convert "$out/standalone-presets.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || fail "the screenshot is blank"

# 5. Closing the window saves the application's state, whose sound carries the user preset's name.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
exited() { ! kill -0 "$pid" 2>/dev/null; }
deadline=$(($(date +%s) + 60))
until exited; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "the application did not close"
    sleep 0.1
done
wait "$pid" || fail "the application exited with an error"
pid=""

settings="$(find "$home/.config" -maxdepth 1 -name '*.settings' | head -1)"
[ -n "$settings" ] || fail "no settings file was written"
/usr/bin/python3 - "$settings" "$presetName" <<'EOF' || fail "the saved state does not name the preset"
import re, sys
# JUCE's MemoryBlock base-64 form: "<size>.<characters>", six bits per character, least significant first.
text = open(sys.argv[1], encoding="utf-8").read()
match = re.search(r'name="filterState" val="(\d+)\.([^"]*)"', text)
if not match:
    sys.exit("no filterState")
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
value = 0
for i, c in enumerate(match.group(2)):
    value |= table.index(c) << (6 * i)
size = int(match.group(1))
state = value.to_bytes((value.bit_length() + 7) // 8 or 1, "little")[:size].ljust(size, b"\0")
sys.exit(0 if sys.argv[2].encode() in state else "the state does not hold the name")
EOF
echo "closed; the saved state names \"$presetName\""
