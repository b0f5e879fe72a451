#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's place and size across starts, on a real X server with a window
# manager (Xvfb and openbox): written to S9327.ini at exit, they come back
# exactly at the next start; a place off the screen is moved onto it.
# On a 1366 x 768 screen the window taller than it fits and scrolls, and the
# editor-only mode's narrow window leaves no narrow width for the next start
# with a converter.
# Usage: geometry_e2e.sh KORLIN MIP-SIM   (skipped, status 77, without Xvfb/openbox/xdotool)
set -euo pipefail
korlin="$1"
sim="$2"
for tool in Xvfb openbox xdotool xwininfo iconv; do
    command -v "$tool" > /dev/null || { echo "no $tool: skipped"; exit 77; }
done
dir=$(mktemp -d)
# A display of its own, whichever is free (Xvfb says which once it is ready).
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3> "$dir/display" > /dev/null 2>&1 &
xvfb=$!
wm=""
simpid=""
trap 'kill $simpid $wm $xvfb 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 1 50); do
    [ -s "$dir/display" ] && break
    sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$dir/display")" XDG_RUNTIME_DIR=$dir
openbox > /dev/null 2>&1 &
wm=$!
sleep 1

ini() { # LEFT TOP WIDTH HEIGHT
    printf '[Параметры]\r\nWidth=%s\r\nHeight=%s\r\nTop=%s\r\nLeft=%s\r\n[Агент]\r\nвкл=0\r\n' "$3" "$4" "$2" "$1" |
        iconv -f UTF-8 -t CP1251 > "$dir/S9327.ini"
}
saved() { iconv -f CP1251 -t UTF-8 "$dir/S9327.ini" | tr -d '\r' | grep -E "^$1=" | cut -d= -f2; }
# One start, then its exit: in the editor-only mode (no ports: the question
# is answered Yes), or with COM1 on the device given.
com1="$dir/none1"
run() {
    (cd "$dir" && KORLIN_WINDIR="$dir" KORLIN_COM1="$com1" KORLIN_COM2="$dir/none2" QT_QPA_PLATFORM=xcb \
        "$korlin" > /dev/null 2>&1) &
    local app=$! win=""
    # The boxes of the start (the editor question, the missing check file) are answered with Enter.
    for _ in $(seq 1 80); do
        win=$(xdotool search --onlyvisible --name '^Korlin' 2>/dev/null | head -1 || true)
        [ -n "$win" ] && break
        xdotool search --onlyvisible --name 'Определитесь|Открытие' > /dev/null 2>&1 && xdotool key Return
        sleep 0.3
    done
    [ -n "$win" ] || { echo "no window"; kill $app; return 1; }
    sleep 1
    # The client's place and size as the display has it (xdotool's position
    # counts the frame twice under a reparenting window manager).
    Y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ { print $4 }')
    WIDTH=$(xwininfo -id "$win" | awk '/Width:/ { print $2 }')
    HEIGHT=$(xwininfo -id "$win" | awk '/Height:/ { print $2 }')
    # Closed as the user closes it (the window manager's Alt+F4), again until it has ended.
    for _ in $(seq 1 20); do
        kill -0 $app 2> /dev/null || break
        xdotool windowactivate --sync "$win" > /dev/null 2>&1 || true
        xdotool key alt+F4
        sleep 0.5
    done
    wait $app
}
fail=0
check() { # WHAT GOT WANT
    if [ "$2" != "$3" ]; then echo "FAIL $1: $2, expected $3"; fail=1; else echo "ok   $1: $2"; fi
}

# A place and size on the screen come back exactly, twice over.
ini 100 50 700 600
run
check "Left after the 1st start" "$(saved Left)" 100
check "Top after the 1st start" "$(saved Top)" 50
check "Height after the 1st start" "$(saved Height)" 600
check "Width after the 1st start" "$(saved Width)" 700
run
check "Left after the 2nd start" "$(saved Left)" 100
check "Top after the 2nd start" "$(saved Top)" 50

# A place below a 1366 x 768 screen: the window comes up where its title bar can be reached.
ini 300 2000 700 600
run
top=$(saved Top)
# The window (600 high, its frame's title bar and border about 25 more) fits the screen whole.
if [ "$top" -ge 0 ] && [ "$top" -le $((768 - 600 - 20)) ]; then echo "ok   Top moved onto the screen: $top"
else echo "FAIL Top of a window placed below the screen: $top"; fail=1; fi
check "Left kept" "$(saved Left)" 300
# After the editor-only mode's runs (which kept the width of 700), with a
# height taller than the screen, a start with the converter: it opens at the
# designed width, fits the screen, and the height asked for is kept for a
# larger screen.
ini 10 10 700 1000
"$sim" --address 5 > "$dir/sim.out" 2> /dev/null &
simpid=$!
for _ in $(seq 1 50); do [ -s "$dir/sim.out" ] && break; sleep 0.1; done
com1=$(head -1 "$dir/sim.out")
printf '[Параметры]\r\nAdresMIP=5\r\n' | iconv -f UTF-8 -t CP1251 >> "$dir/S9327.ini"
run
# The designed width, and the vertical scroll bar beside it.
if [ "$WIDTH" -ge 1014 ] && [ "$WIDTH" -le 1040 ]; then echo "ok   Width with the converter: $WIDTH"
else echo "FAIL Width with the converter: $WIDTH, expected 1014 and a scroll bar"; fail=1; fi
if [ $((Y + HEIGHT)) -le 768 ]; then echo "ok   it fits the screen: $Y + $HEIGHT"
else echo "FAIL the window reaches below the screen: $Y + $HEIGHT"; fail=1; fi
check "Height kept as asked" "$(saved Height)" 1000
check "Width saved" "$(saved Width)" 1014
exit $fail
