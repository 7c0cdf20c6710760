#!/usr/bin/env bash
# --version and --help print and end the program with status 0 where there is no display to open a window on.
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for option in --version --help -v -h; do
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$HUETRIM_BIN" "$option" >"$out" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "$option ended with status $status: $(cat "$out")"
    case $option in
    --version | -v) grep -q '^Huetrim [0-9]' "$out" || fail "$option printed: $(cat "$out")" ;;
    *) grep -q 'Usage: .*huetrim' "$out" || fail "$option printed: $(cat "$out")" ;;
    esac
done
echo "PASS"
