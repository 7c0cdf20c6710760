#!/usr/bin/env bash
# Before any picture, 8x shows the working picture's empty 37 x 37 surface eight times larger at the viewport's
# top-left corner: 296 x 296 pixels in the surface's grey, over which the mouse reads a pixel, with bare viewport
# beyond them.
source "$HUETRIM_E2E_LIB"

start_huetrim
window_geometry "$window"
# Client-area pixels at 15 twips a pixel: the viewport's inner area starts at 130,10 and is 373 x 429; the 8x
# button's centre is at 106,284; the red value, right-aligned, is drawn within 20..41 x 328..344.
vx=$((geom_x + 130)) vy=$((geom_y + 10))

shot() { import -window root "$work/$1.png"; }
# Prints the number of colours in a rectangle of a screenshot and the colour of its top-left pixel.
region() { convert-im6.q16 "$work/$1.png" -crop "$2x$3+$4+$5" +repage -format '%k %[pixel:p{0,0}]' info:; }
readout_colours() { region "$1" 22 17 $((geom_x + 20)) $((geom_y + 328)) | cut -d' ' -f1; }
hover() {
    xdotool mousemove "$1" "$2"
    sleep 0.4
}

hover $((geom_x + 4)) $((geom_y + 300))
shot before
[ "$(readout_colours before)" = 1 ] || fail "the readout shows something at start"

xdotool mousemove $((geom_x + 106)) $((geom_y + 284)) click 1
sleep 0.5
hover $((vx + 295)) $((vy + 295))
shot inside
read -r count surface <<<"$(region inside 296 296 "$vx" "$vy")"
[ "$count" = 1 ] || fail "the 296 x 296 corner of the viewport is not one colour ($count colours)"
read -r count bare <<<"$(region inside 73 129 $((vx + 300)) $((vy + 300)))"
[ "$count" = 1 ] && [ "$surface" = "$bare" ] || fail "the surface shows $surface, the bare viewport $bare ($count colours)"
[ "$(readout_colours inside)" -gt 1 ] || fail "no readout over the last pixel of the display, 295,295"

for edge in "296 295" "295 296"; do
    read -r x y <<<"$edge"
    hover $((vx + 295)) $((vy + 295))
    hover $((vx + x)) $((vy + y))
    shot "outside_${x}_${y}"
    [ "$(readout_colours "outside_${x}_${y}")" = 1 ] || fail "the readout stays at $x,$y, beyond the display"
done

close_and_wait "$window"
[ "$exit_code" = 0 ] || fail "exit code $exit_code"
echo "PASS"
