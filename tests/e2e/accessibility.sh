#!/usr/bin/env bash
# What a screen reader hears, read through AT-SPI on a session bus of the test's own: every control's name from the
# label beside it, and the values after a load, a pick and a step of the tolerance slider.

# AT-SPI lives on a session bus; the test runs itself again inside a private one, so that nothing of the desktop it
# may run in is seen or touched.
if [ -z "${HUETRIM_E2E_OWN_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is missing"; exit 77; }
    exec env HUETRIM_E2E_OWN_BUS=1 dbus-run-session -- bash "$0"
fi
source "$HUETRIM_E2E_LIB"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "SKIP: at-spi2-core is missing"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is missing"; exit 77; }
"$launcher" --launch-immediately >"$work/a11y.log" 2>&1 &
launcher_pid=$!
trap 'kill "$launcher_pid" 2>/dev/null || true; cleanup' EXIT
bus_up() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; }
wait_until bus_up || { echo "SKIP: the accessibility bus did not start: $(cat "$work/a11y.log")"; exit 77; }

# A picture whose pixel at 5,5 is red 200, green 100, blue 50.
convert-im6.q16 -size 40x30 xc:'#104080' -fill '#c86432' -draw 'rectangle 0,0 9,9' -type TrueColor BMP3:"$work/pic.bmp"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_huetrim "$work/pic.bmp"
wait_for_caption "$window" "Huetrim (pic.bmp)"

# Waits until every control named has the value given ("-" for a name alone), as AT-SPI reports them.
cat >"$work/hear.py" <<'PY'
import sys, time
import pyatspi

def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)

def heard(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.get_process_id() != pid:
            continue
        found = {}
        for acc in walk(app):
            value = acc.description
            try:
                value = str(int(acc.queryValue().currentValue))
            except NotImplementedError:
                pass
            found.setdefault(acc.name, value)
        return found
    return None

pid = int(sys.argv[1])
wanted = dict(arg.split("=", 1) for arg in sys.argv[2:])
deadline = time.time() + 60
while True:
    found = heard(pid) or {}
    missing = {n: v for n, v in wanted.items() if n not in found or (v != "-" and found[n] != v)}
    if not missing:
        sys.exit(0)
    if time.time() > deadline:
        print("not heard:", {n: (v, found.get(n)) for n, v in missing.items()}, file=sys.stderr)
        print("heard:", found, file=sys.stderr)
        sys.exit(1)
    time.sleep(0.2)
PY
hear() { /usr/bin/python3 "$work/hear.py" "$huetrim_pid" "$@"; }

hear "Color to Replace=0, 0, 0" "Replacing Color=255, 255, 255" "Highlighted Color=-" "Tolerance=1" \
    "Viewport=-" "Picture=-" "Red=-" "Green=-" "Blue=-" "Load Picture=-" "Replace Colors=-" ||
    fail "the names after the load"

# A pick: the viewport's inner area starts at 130,10 and the picture at its corner.
xdotool mousemove --window "$window" 135 15 click 1
hear "Color to Replace=200, 100, 50" "Highlighted Color=200, 100, 50" "Red=200" "Green=100" "Blue=50" ||
    fail "the values after a pick"

# A step of the slider: a click on its right arrow, at the right end of the bar at 8,232 (113 x 17 pixels).
xdotool mousemove --window "$window" 116 240 click 1
hear "Tolerance=2" "Tolerance value=2" || fail "the slider's value after a step"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
