#!/usr/bin/env bash
# The built Standalone starts on a display of its own, its window shows the editor (the warm
# paper, the cool section panels, the white player panel where the design puts them), and it
# quits cleanly when asked to (SIGINT is the framework's quit request on Linux).
#   StandaloneStartTest.sh <Standalone executable>
set -u

app=$1

if [ ! -x "$app" ]; then
    echo "The Standalone is not built: $app"
    exit 77
fi

for tool in xvfb-run xdotool xwd xwdtopnm pamcut pnmtoplainpnm; do
    if ! command -v "$tool" > /dev/null; then
        echo "Missing $tool: scripts/dravo.sh installs it"
        exit 1
    fi
done

# A server of its own with a known screen: large enough for the design size, 24-bit colour.
if [ -z "${DRAVO_STANDALONE_INSIDE:-}" ]; then
    DRAVO_STANDALONE_INSIDE=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$app"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The application keeps its settings under the home folder: a fresh one, every time.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

"$app" > "$work/app.log" 2>&1 &
pid=$!

fail() {
    echo "FAILED: $*"
    kill -9 "$pid" 2> /dev/null
    echo "--- application output:"
    cat "$work/app.log"
    exit 1
}

# Every wait below is for a state; its limit only bounds a hang (a sanitizer build on a busy
# machine takes its time).
limit=120

window=$(timeout $limit xdotool search --sync --onlyvisible --name '^Dravo$' | head -n 1)
[ -n "$window" ] || fail "no window named Dravo within $limit s"

# The editor fills the window but for the frame: equal borders, the title bar on top.
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
border=$(( (width - 960) / 2 ))
left=$border
top=$(( height - border - 780 ))
{ [ "$border" -ge 0 ] && [ "$border" -le 8 ] && [ "$top" -ge 0 ]; } \
    || fail "the window is ${width} x ${height}, not an editor of 960 x 780 in a frame"

grab() {
    xwd -silent -id "$window" > "$work/shot.xwd" 2> /dev/null && xwdtopnm "$work/shot.xwd" > "$work/shot.ppm" 2> /dev/null
}

pixel() { # x, y in the editor's design units: prints R G B
    pamcut -left $(( left + $1 )) -top $(( top + $2 )) -width 1 -height 1 "$work/shot.ppm" | pnmtoplainpnm | tail -n 1
}

near() { # value, wanted, tolerance
    [ $(( $1 > $2 ? $1 - $2 : $2 - $1 )) -le "$3" ]
}

isPaper() { # the background: 0xfbf8f4 with a faint glow, warm
    read -r r g b < <(pixel "$1" "$2")
    near "$r" 251 14 && near "$g" 248 14 && near "$b" 244 14 && [ "$r" -ge "$b" ]
}

# It may take a moment to paint.
painted=0
deadline=$((SECONDS + limit))
while [ $SECONDS -lt $deadline ]; do
    if grab && isPaper 480 30; then
        painted=1
        break
    fi
    sleep 0.2
done
[ "$painted" -eq 1 ] || fail "no paper at (480, 30): $(pixel 480 30)"

checks=0
check() { # description, x, y, test on r g b
    local what=$1 x=$2 y=$3 test=$4 r g b
    read -r r g b < <(pixel "$x" "$y")
    eval "$test" || fail "$what at ($x, $y): $r $g $b"
    checks=$((checks + 1))
}

check "paper above the player panel" 480 30 'isPaper 480 30'
check "paper at the left edge" 10 400 'isPaper 10 400'
check "the player panel" 480 200 '[ "$r" -ge 240 ] && [ "$g" -ge 240 ] && [ "$b" -ge 240 ] && [ "$b" -gt "$r" ]'
check "the TIME panel" 150 510 '[ "$b" -ge $((r + 3)) ] && [ "$r" -ge 225 ] && [ "$g" -ge 225 ]'
check "the ENV panel" 800 440 '[ "$b" -ge $((r + 3)) ] && [ "$r" -ge 225 ]'
check "the LIGHT PATH panel" 300 680 '[ "$b" -ge "$r" ] && [ "$r" -ge 225 ]'

# A caption: some dim text pixels in the TIME caption strip.
dark=0
for x in $(seq 38 60); do
    read -r r g b < <(pixel "$x" 387)
    [ "$r" -lt 200 ] && dark=$((dark + 1))
done
[ "$dark" -gt 0 ] || fail "no caption text in the TIME strip"

kill -INT "$pid"
deadline=$((SECONDS + limit))
while [ $SECONDS -lt $deadline ]; do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2> /dev/null && fail "still running $limit s after the quit request"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

if grep -q "Leaked objects\|JUCE Assertion failure\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error" "$work/app.log"; then
    fail "the application reported a fault"
fi

echo "The Standalone showed the editor ($checks checks) and quit cleanly."
