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
    exit 1
}

# Starts the program; sets huetrim_pid and window (the X window id of the main window).
start_huetrim() {
    "$HUETRIM_BIN" "$@" >"$work/huetrim.log" 2>&1 &
    huetrim_pid=$!
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --all --onlyvisible --pid "$huetrim_pid" --name '^Huetrim' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        kill -0 "$huetrim_pid" 2>/dev/null || fail "the program ended at start: $(cat "$work/huetrim.log")"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window appeared"
    sleep 0.5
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
    for _ in $(seq 100); do
        kill -0 "$huetrim_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$huetrim_pid" 2>/dev/null; then
        fail "the program did not end after its window was closed"
    fi
    exit_code=0
    wait "$huetrim_pid" || exit_code=$?
    huetrim_pid=""
}

# Waits for a visible window of the program whose name matches; prints its id.
wait_for_window() {
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --all --onlyvisible --pid "$huetrim_pid" --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "no window named $1 appeared"
    sleep 0.3
    echo "$id"
}

# Waits until a window's caption reads exactly the text.
wait_for_caption() {
    for _ in $(seq 100); do
        [ "$(xdotool getwindowname "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "caption is '$(xdotool getwindowname "$1")', not '$2'"
}
