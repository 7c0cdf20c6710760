#!/usr/bin/env bash
# Before any picture, 8x shows the working picture's empty 37 x 37 surface eight times larger at the viewport's
# top-left corner: 296 x 296 pixels in the surface's grey, over which the mouse reads a pixel, with bare viewport
# beyond them.
source "$HUETRIM_E2E_LIB"

start_huetrim
# A click counts only once the window manager has taken the new window in and given it the focus.
xdotool windowactivate --sync "$window" 2>/dev/null || true
wait_for_focus "$window"
window_geometry "$window"
# Client-area pixels at 15 twips a pixel: the viewport's inner area starts at 130,10 and is 373 x 429; the 8x
# button's centre is at 106,284; the red value, right-aligned, is drawn within 20..41 x 328..344.
vx=$((geom_x + 130)) vy=$((geom_y + 10))

shot() { import -window root "$work/$1.png"; }
# Prints the number of colours in a rectangle of a screenshot and the colour of its top-left pixel.
region() { convert-im6.q16 "$work/$1.png" -crop "$2x$3+$4+$5" +repage -format '%k %[pixel:p{0,0}]' info:; }
readout_colours() { region "$1" 22 17 $((geom_x + 20)) $((geom_y + 328)) | cut -d' ' -f1; }
# Whether the red readout, in a fresh screenshot named after it, is blank (1 colour) or shows a number (more).
readout_blank() { shot "$1" && [ "$(readout_colours "$1")" = 1 ]; }
readout_shown() { shot "$1" && [ "$(readout_colours "$1")" -gt 1 ]; }
# Whether the window has been painted: the "Image Zoom:" caption at 8,256 shows.
painted() { shot start && [ "$(region start 60 15 $((geom_x + 8)) $((geom_y + 256)) | cut -d' ' -f1)" -gt 1 ]; }

wait_until painted || fail "the window was never painted"
xdotool mousemove $((geom_x + 4)) $((geom_y + 300))
readout_blank before || fail "the readout shows something at start"

xdotool mousemove $((geom_x + 106)) $((geom_y + 284)) click 1
# The move that follows the click is handled after the zoom: once the readout shows, the display is at 8x.
xdotool mousemove $((vx + 295)) $((vy + 295))
wait_until readout_shown inside || fail "no readout over the last pixel of the display, 295,295"
read -r count surface <<<"$(region inside 296 296 "$vx" "$vy")"
[ "$count" = 1 ] || fail "the 296 x 296 corner of the viewport is not one colour ($count colours)"
read -r count bare <<<"$(region inside 73 129 $((vx + 300)) $((vy + 300)))"
[ "$count" = 1 ] && [ "$surface" = "$bare" ] || fail "the surface shows $surface, the bare viewport $bare ($count colours)"

for edge in "296 295" "295 296"; do
    read -r x y <<<"$edge"
    xdotool mousemove $((vx + 295)) $((vy + 295))
    wait_until readout_shown "inside_${x}_${y}" || fail "no readout over 295,295 before moving to $x,$y"
    xdotool mousemove $((vx + x)) $((vy + y))
    wait_until readout_blank "outside_${x}_${y}" || fail "the readout stays at $x,$y, beyond the display"
done

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
