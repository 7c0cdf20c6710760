#!/usr/bin/env bash
# The package as a user gets it: installed with apt into a clean Debian root that mmdebstrap makes from this
# machine's own package sources, it brings every library its programs need (both start there and the batch tool
# recolours a picture), holds the licence and the changelog, and a purge leaves nothing of it behind. Skips where
# mmdebstrap is missing or the archive cannot be reached.
source "$HUETRIM_INSTALL_LIB"

command -v mmdebstrap >/dev/null || { echo "SKIP: mmdebstrap is not installed"; exit 77; }
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -q '^[^#]' "$file" && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "SKIP: this machine has no package sources"; exit 77; }
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

cpack --config "$HUETRIM_BUILD/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$scratch"/pkg/huetrim_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no huetrim_*.deb: $(ls "$scratch/pkg")"
deb=${debs[0]}
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' >"$scratch/package-files"

# Run inside the new root once it is made ($1 is the root): what is done there is reported in $scratch/out.
out=$scratch/out
mkdir "$out"
cat >"$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
root=$1 out=$2 deb=$3
touch "$out/bootstrapped"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
cp "$deb" "$root/tmp/huetrim.deb"
in_root apt-get install -y --no-install-recommends /tmp/huetrim.deb >"$out/install.log" 2>&1
cp -a "$root/usr/share/doc/huetrim" "$out/doc"
in_root sh -c 'for p in /usr/bin/huetrim /usr/bin/huetrim-batch /usr/lib/*/huetrim/libhuetrim-batch.so; do ldd "$p"; done' >"$out/ldd" 2>&1
in_root env QT_QPA_PLATFORM=offscreen huetrim --version >"$out/huetrim-version" 2>"$out/huetrim-version.err" || true
in_root huetrim-batch --version >"$out/batch-version" 2>"$out/batch-version.err" || true
cp "$out/red.bmp" "$root/tmp/red.bmp"
in_root huetrim-batch replace --from red --to blue /tmp/red.bmp -o /tmp/blue.png >"$out/batch.log" 2>&1 || true
[ -f "$root/tmp/blue.png" ] && cp "$root/tmp/blue.png" "$out/blue.png"
# A BMP into a BMP, which the launcher does without the program's library.
in_root huetrim-batch replace --from red --to blue /tmp/red.bmp -o /tmp/blue.bmp >"$out/batch-bmp.log" 2>&1 || true
[ -f "$root/tmp/blue.bmp" ] && cp "$root/tmp/blue.bmp" "$out/blue.bmp"
in_root apt-get purge -y huetrim >"$out/purge.log" 2>&1
while read -r file; do
    if [ -e "$root$file" ] || [ -L "$root$file" ]; then echo "$file"; fi
done <"$out/package-files" >"$out/left"
[ -e "$root/usr/share/doc/huetrim" ] && echo /usr/share/doc/huetrim >>"$out/left"
touch "$out/done"
INSIDE
cp "$scratch/package-files" "$out/package-files"
convert-im6.q16 -size 4x3 xc:red -type TrueColor BMP3:"$out/red.bmp"

if ! mmdebstrap --variant=apt --quiet \
    --customize-hook="bash '$scratch/inside.sh' \"\$1\" '$out' '$deb'" \
    "$suite" "$scratch/root" "${sources[@]}" >"$scratch/mmdebstrap.log" 2>&1; then
    if [ ! -e "$out/bootstrapped" ]; then
        echo "SKIP: no clean root could be made from this machine's package sources:"
        tail -n 5 "$scratch/mmdebstrap.log"
        exit 77
    fi
    [ -f "$out/install.log" ] && cat "$out/install.log" >&2
    [ -f "$out/purge.log" ] && cat "$out/purge.log" >&2
    fail "in the clean root: $(tail -n 20 "$scratch/mmdebstrap.log")"
fi
[ -e "$out/done" ] || fail "the steps in the clean root did not all run"

if missing=$(grep 'not found' "$out/ldd"); then
    fail "libraries missing in the clean root:"$'\n'"$missing"
fi
for program in huetrim batch; do
    grep -qF "$HUETRIM_VERSION" "$out/$program-version" ||
        fail "$program --version in the clean root: $(cat "$out/$program-version" "$out/$program-version.err")"
done
[ -f "$out/blue.png" ] || fail "huetrim-batch could not recolour a picture in the clean root: $(cat "$out/batch.log")"
[ "$(convert-im6.q16 "$out/blue.png" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)" = 0,0,255 ] ||
    fail "huetrim-batch in the clean root did not turn red into blue"
[ -f "$out/blue.bmp" ] || fail "huetrim-batch could not recolour a BMP in the clean root: $(cat "$out/batch-bmp.log")"
[ "$(convert-im6.q16 "$out/blue.bmp" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)" = 0,0,255 ] ||
    fail "huetrim-batch in the clean root did not turn the BMP's red into blue"
mkdir -p "$scratch/installed/usr/share/doc"
cp -a "$out/doc" "$scratch/installed/usr/share/doc/huetrim"
check_doc_files "$scratch/installed"
[ ! -s "$out/left" ] || fail "the purge left files of the package behind:"$'\n'"$(cat "$out/left")"
echo "PASS"
