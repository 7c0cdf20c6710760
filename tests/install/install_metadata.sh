#!/usr/bin/env bash
# The installed desktop entry, AppStream metadata and man pages pass their validators without a single remark; the
# metadata gives the licence and this version's release; all of them, and the programs' --help, spell colour one
# way.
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

for metainfo in "$share"/metainfo/*.xml; do
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "$(basename "$metainfo") names no MIT licence"
    newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
    [ "$newest" = "$HUETRIM_VERSION" ] ||
        fail "the newest release in $(basename "$metainfo") is '$newest', not $HUETRIM_VERSION"
done

pages=0
for page in "$share"/man/man*/*; do
    out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
        fail "man cannot format $(basename "$page"): $out"
    [ -z "$out" ] || fail "man warns on $(basename "$page"): $out"
    pages=$((pages + 1))
done
[ "$pages" -gt 0 ] || fail "no man page installed"

# British spelling throughout what is written about the programs; the window's own captions, which these texts
# quote, stay as the window has them, and the desktop entry's search keywords hold both spellings on purpose.
captions='Replace Colors|Isolate Color|Color to Replace|Replacing Color|Highlighted Color'
{
    for page in "$share"/man/man*/*; do
        echo "== $(basename "$page")"
        MANWIDTH=1000 man -l -Tutf8 "$page" 2>/dev/null | col -b
    done
    echo "== metainfo"
    cat "$share"/metainfo/*.xml
    echo "== desktop entry"
    grep -v '^Keywords=' "$share"/applications/*.desktop
    for program in "$scratch"/root/usr/bin/*; do
        echo "== $(basename "$program") --help"
        QT_QPA_PLATFORM=offscreen "$program" --help 2>&1 || true
    done
} >"$scratch/texts"
if american=$(sed -E "s/$captions//g" "$scratch/texts" | grep -n -i -E '(^|[^a-z])(re)?colors?([^a-z]|$)|colored|coloring'); then
    fail "'color' where the documentation spells 'colour':"$'\n'"$american"
fi
echo "PASS"
