#!/usr/bin/env bash
# scripts/start on a fresh copy of the sources, as a newcomer runs it: started from another folder with a picture
# named relative to that folder, it builds the program alone, none of the tests, benchmarks or the batch tool, and
# the window comes up with that picture loaded. It uses an X server of its own, so it never takes turns with the
# other end-to-end tests while it builds.
set -euo pipefail
source_dir=$HUETRIM_SOURCE
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || { echo "SKIP: the sources are no git checkout"; exit 77; }

own=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$own/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 300); do
    [ -s "$own/display" ] && break
    sleep 0.1
done
[ -s "$own/display" ] || { echo "FAIL: Xvfb did not start" >&2; kill $xvfb; exit 1; }
export HUETRIM_E2E_DISPLAY=":$(head -n1 "$own/display")"
source "$HUETRIM_E2E_LIB"
trap 'cleanup; kill $xvfb 2>/dev/null || true; rm -rf "$own"' EXIT

# The files a clone has: those git tracks, and new ones not ignored, as they stand in the working tree.
mkdir "$work/clone"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && xargs -0 tar --ignore-failed-read -cf - 2>/dev/null) | tar -C "$work/clone" -xf -
[ -x "$work/clone/scripts/start" ] || fail "the copy has no scripts/start"

mkdir "$work/pictures"
convert-im6.q16 -size 7x5 xc:'#30a0d0' -type TrueColor BMP3:"$work/pictures/sky blue.bmp"
HUETRIM_BIN=$work/clone/scripts/start
# The build runs beside the other tests: a few jobs at a time unless told otherwise.
export HUETRIM_JOBS=${HUETRIM_JOBS:-2}
cd "$work/pictures"
# The build comes first: the window may take as long as building the program on a loaded machine.
"$HUETRIM_BIN" "sky blue.bmp" >"$work/huetrim.log" 2>&1 &
huetrim_pid=$!
HUETRIM_E2E_WAIT=1500 wait_until find_window '^Huetrim' || fail "no window appeared: $(tail -n 20 "$work/huetrim.log")"
window=$found
wait_for_caption "$window" "Huetrim (sky blue.bmp)"

build=$work/clone/build/release
[ -x "$build/huetrim" ] || fail "no program in $build"
built=$(cd "$build" && find . -type f -perm -u+x \( -name 'test_*' -o -name 'bench_*' -o -name 'huetrim-batch' \
    -o -name 'huetrim_make_icons' -o -name '*_fuzz*' \) | sort)
[ -z "$built" ] || fail "scripts/start built more than the program:"$'\n'"$built"
echo "PASS"
