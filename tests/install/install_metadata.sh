#!/usr/bin/env bash
# The installed desktop entry, AppStream metadata and man pages pass their validators without a single remark.
source "$HUETRIM_INSTALL_LIB"

install_into "$scratch/root"
share=$scratch/root/usr/share

for entry in "$share"/applications/*.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $(basename "$entry"): $out"
    [ -z "$out" ] || fail "desktop-file-validate on $(basename "$entry"): $out"
done

# The tree check also ties the metadata to its desktop entry and icon; --strict fails on any note above pedantic.
out=$(appstreamcli validate-tree --no-net --strict "$scratch/root/usr" 2>&1) ||
    fail "appstreamcli validate-tree: $out"
for metainfo in "$share"/metainfo/*.xml; do
    out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) ||
        fail "appstreamcli validate $(basename "$metainfo"): $out"
done

pages=0
for page in "$share"/man/man*/*; do
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
        fail "man cannot format $(basename "$page"): $out"
    [ -z "$out" ] || fail "man warns on $(basename "$page"): $out"
    pages=$((pages + 1))
done
[ "$pages" -gt 0 ] || fail "no man page installed"
echo "PASS"
