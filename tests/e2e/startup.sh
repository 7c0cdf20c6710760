#!/usr/bin/env bash
# The program starts with its window centred at its fixed size, and closing the window ends it with code 0.
source "$HUETRIM_E2E_LIB"

start_huetrim
window_geometry "$window"
[ "$geom_w" = 506 ] && [ "$geom_h" = 442 ] || fail "client area is ${geom_w}x${geom_h}, not 506x442"

# start_huetrim waits for the frame to be centred on the screen, allowing for the title bar and borders the window
# manager adds.
window_centred "$window" || fail "window is not centred: frame at ${frame_x},${frame_y} size ${frame_w}x${frame_h}"

allowed=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS || true)
if grep -q MAXIMIZE <<<"$allowed"; then
    fail "the window can be maximized: $allowed"
fi
[ "$(xdotool getwindowname "$window")" = "Huetrim" ] || fail "caption is $(xdotool getwindowname "$window")"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
