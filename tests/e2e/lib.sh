# Shared by the end-to-end tests: the display, starting the program and waiting for its window.
set -euo pipefail

if [ -z "${HUETRIM_E2E_DISPLAY:-}" ]; then
    echo "SKIP: no X display for end-to-end tests (HUETRIM_E2E_DISPLAY is unset)"
    exit 77
fi
export DISPLAY=$HUETRIM_E2E_DISPLAY
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
huetrim_pid=""
cleanup() {
    [ -n "$huetrim_pid" ] && kill "$huetrim_pid" 2>/dev/null || true
    pkill -f "xclip.*$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    describe_screen >&2
    exit 1
}

# What the screen holds when a step fails: which window the window manager has made active, which holds the X input
# focus, and the program's windows with their names and whether they are shown. A failure that shows up only under
# load is then told apart from the log alone: a dialog that never opened, one that opened without the focus, or keys
# that went to another window.
describe_screen() {
    local w
    echo "active window: $(xdotool getactivewindow 2>/dev/null || echo none); input focus: $(xdotool getwindowfocus -f 2>/dev/null || echo none)"
    [ -n "$huetrim_pid" ] || return 0
    for w in $(xdotool search --all --pid "$huetrim_pid" --name . 2>/dev/null || true); do
        echo "window $w '$(xdotool getwindowname "$w" 2>/dev/null || true)': $(xwininfo -id "$w" 2>/dev/null | awk '/Map State:/ {print $3}')"
    done
}

# Runs a command until it succeeds; fails after a bound far above what a loaded machine takes. The pause between
# tries only paces the polling: nothing is assumed to have happened when it ends.
wait_until() {
    local deadline=$((SECONDS + ${HUETRIM_E2E_WAIT:-30}))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# The first visible window of the program whose name matches; sets found.
find_window() {
    kill -0 "$huetrim_pid" 2>/dev/null || fail "the program ended: $(cat "$work/huetrim.log")"
    found=$(xdotool search --all --onlyvisible --pid "$huetrim_pid" --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ]
}

# Whether a window holds the keyboard focus, so that keys typed now reach it.
window_active() {
    [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$1" ]
}

# Whether a window is framed by the window manager and centred on the screen, frame included, as the program places
# its main window once the frame is known; sets frame_x frame_y frame_w frame_h and screen_w screen_h. On a scaled
# screen (QT_SCALE_FACTOR) the window is placed in whole widget pixels, each several screen pixels wide.
window_centred() {
    local extents fl fr ft fb dx dy slack
    slack=$(awk -v s="${QT_SCALE_FACTOR:-1}" 'BEGIN { n = int(s); if (n < s) n++; printf "%d", 2 * (n > 1 ? n : 1) }')
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '= [0-9, ]*$' | tr -d '=') || return 1
    IFS=', ' read -r fl fr ft fb <<<"$extents"
    read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
    window_geometry "$1"
    frame_x=$((geom_x - fl)) frame_y=$((geom_y - ft))
    frame_w=$((geom_w + fl + fr)) frame_h=$((geom_h + ft + fb))
    dx=$((frame_x * 2 + frame_w - screen_w)) dy=$((frame_y * 2 + frame_h - screen_h))
    [ "${dx#-}" -le "$slack" ] && [ "${dy#-}" -le "$slack" ]
}

# Starts the program; sets huetrim_pid and window (the X window id of the main window), once the window is shown
# and in its place.
start_huetrim() {
    "$HUETRIM_BIN" "$@" >"$work/huetrim.log" 2>&1 &
    huetrim_pid=$!
    wait_until find_window '^Huetrim' || fail "no window appeared"
    window=$found
    wait_until window_centred "$window" ||
        fail "window is not centred: frame at ${frame_x:-?},${frame_y:-?} size ${frame_w:-?}x${frame_h:-?} on ${screen_w:-?}x${screen_h:-?}"
}

# Client-area geometry of a window: sets geom_x geom_y geom_w geom_h.
window_geometry() {
    local info
    info=$(xwininfo -id "$1")
    geom_x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    geom_y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    geom_w=$(awk '/Width:/ {print $2}' <<<"$info")
    geom_h=$(awk '/Height:/ {print $2}' <<<"$info")
}

# Closes a window as its close box does, and waits for the program to end; sets exit_code.
close_and_wait() {
    wmctrl -i -c "$1"
    program_ended() { ! kill -0 "$huetrim_pid" 2>/dev/null; }
    wait_until program_ended || fail "the program did not end after its window was closed"
    exit_code=0
    wait "$huetrim_pid" || exit_code=$?
    huetrim_pid=""
}

# Waits for a visible window of the program whose name matches to take the keyboard focus; prints its id.
wait_for_window() {
    wait_until find_window "$1" || fail "no window named $1 appeared"
    wait_until window_active "$found" || fail "the window named $1 did not take the focus"
    echo "$found"
}

# Types text into the focused field until the field reads it back, read through the clipboard: a file dialog that is
# still listing its folder may clear what was typed so far.
type_into_field() {
    field_reads() {
        xdotool key ctrl+a
        xdotool type --delay 5 "$1"
        xdotool key ctrl+a ctrl+c
        [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]
    }
    wait_until field_reads "$1" || fail "the field never read $1"
}

# Waits until a window's caption reads exactly the text.
wait_for_caption() {
    caption_is() { [ "$(xdotool getwindowname "$1")" = "$2" ]; }
    wait_until caption_is "$1" "$2" || fail "caption is '$(xdotool getwindowname "$1")', not '$2'"
}

# The colour of one pixel of a window as it is on the screen now, as r,g,b.
screen_pixel() {
    import -window "$1" -crop "1x1+$2+$3" +repage -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" info:
}

# Waits until a window holds the keyboard focus. After a dialog has closed the window manager gives the focus back to
# the main window only some time later, and until it has, a click on the main window can be lost as well as keys.
wait_for_focus() {
    wait_until window_active "$1" || fail "the window $1 did not take the focus"
}

# Presses keys in the main window once it holds the focus: shortcuts count only in the active window. The keys go as
# real input to whichever window has the focus, never aimed at a window: xdotool, aimed at one, picks for every single
# press and release whether to send it as real input (the window has the focus) or as an event sent to the window (it
# has not). A shortcut whose dialog takes the focus before xdotool lets go of its keys has its presses sent as real
# input and its releases sent to the main window, and the X server then holds the keys down: later keys come with
# Ctrl held, and the next press of the same letter is taken for a held key repeating and dropped.
press() {
    wait_for_focus "$window"
    xdotool key "$@"
}

# Whether a pixel of a window shows the colour.
pixel_is() { [ "$(screen_pixel "$1" "$2" "$3")" = "$4" ]; }

# Waits until a pixel of a window shows the colour.
wait_for_pixel() {
    wait_until pixel_is "$@" || fail "pixel $2,$3 shows $(screen_pixel "$1" "$2" "$3"), not $4"
}

# Drags with the left button from one point of a window to another and lets go once the condition (a command and
# its arguments) holds. The window manager holds the pointer while it handles a press in a window (to focus and raise
# it); pointer moves made meanwhile never reach the program as moves of the drag, so the move to the end point is
# made again, one pixel apart each time so that each is a real move, until the program shows that it has followed.
drag_until() {
    local win=$1 x0=$2 y0=$3 x1=$4 y1=$5 nudge=0
    shift 5
    xdotool mousemove --sync --window "$win" "$x0" "$y0" mousedown 1
    dragged_far_enough() {
        nudge=$((1 - nudge))
        xdotool mousemove --window "$win" $((x1 + nudge)) $((y1 + nudge))
        "$@"
    }
    if ! wait_until dragged_far_enough "$@"; then
        xdotool mouseup 1
        return 1
    fi
    xdotool mouseup 1
}
