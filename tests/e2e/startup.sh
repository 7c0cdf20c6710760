#!/usr/bin/env bash
# The program starts with its window centred at its fixed size, and closing the window ends it with code 0.
source "$HUETRIM_E2E_LIB"

start_huetrim
window_geometry "$window"
[ "$geom_w" = 506 ] && [ "$geom_h" = 442 ] || fail "client area is ${geom_w}x${geom_h}, not 506x442"

read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
# The frame is centred; allow for the title bar and the borders the window manager adds.
frame=$(xprop -id "$window" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' || echo "0, 0, 0, 0")
IFS=', ' read -r fl fr ft fb <<<"$frame"
frame_x=$((geom_x - fl)) frame_y=$((geom_y - ft))
frame_w=$((geom_w + fl + fr)) frame_h=$((geom_h + ft + fb))
dx=$((frame_x * 2 + frame_w - screen_w)) dy=$((frame_y * 2 + frame_h - screen_h))
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || fail "window is not centred: frame at ${frame_x},${frame_y} size ${frame_w}x${frame_h} on ${screen_w}x${screen_h}"

allowed=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS || true)
if grep -q MAXIMIZE <<<"$allowed"; then
    fail "the window can be maximized: $allowed"
fi
[ "$(xdotool getwindowname "$window")" = "Huetrim" ] || fail "caption is $(xdotool getwindowname "$window")"

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
