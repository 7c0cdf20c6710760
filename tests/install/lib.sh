# Shared by the install tests: a scratch folder and an install of the build tree into it.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Installs the build tree under /usr into the folder given, as a package or a distribution would.
install_into() {
    DESTDIR="$1" cmake --install "$HUETRIM_BUILD" --prefix /usr >"$scratch/install.log" 2>&1 ||
        fail "install failed: $(cat "$scratch/install.log")"
}

# The files an install must hold and nothing else, one path under the root per line, sorted.
expected_files() {
    grep -v '^#' "$HUETRIM_INSTALL_TESTS/expected-files" | LC_ALL=C sort
}

# Compares a sorted list of files with the expected one; the label says where the list comes from.
check_file_list() {
    local label=$1 actual=$2
    local diff
    if ! diff=$(diff <(expected_files) "$actual"); then
        fail "$label does not hold exactly the expected files (< missing, > unexpected):"$'\n'"$diff"
    fi
}

# The licence and the history of changes of an installed root: a machine-readable copyright file holding the
# project's licence whole, and a changelog in Debian's format whose newest entry is this version's, with every
# release of NEWS.md in it.
check_doc_files() {
    local doc=$1/usr/share/doc/huetrim
    local copyright=$doc/copyright
    [ -f "$copyright" ] || fail "no copyright file"
    [ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        fail "the copyright file is not in the machine-readable format: $(head -n1 "$copyright")"
    grep -qx 'Files: \*' "$copyright" || fail "the copyright file covers no files"
    grep -qx 'Copyright: 2026 The Huetrim developers' "$copyright" || fail "the copyright file names no holder"
    [ "$(grep -c '^License: Expat$' "$copyright")" = 2 ] || fail "the copyright file does not name and give Expat"
    # The licence paragraph (the stand-alone one, after a blank line), unfolded (a lone dot is a blank line), is
    # LICENSE from its permission notice on.
    awk 'body; $0 == "License: Expat" && previous == "" { body = 1 } { previous = $0 }' "$copyright" |
        sed -e 's/^ //' -e 's/^\.$//' >"$scratch/licence"
    sed -n '/^Permission is hereby granted/,$p' "$HUETRIM_SOURCE/LICENSE" | diff - "$scratch/licence" >/dev/null ||
        fail "the copyright file's licence text differs from LICENSE"

    local changelog=$doc/changelog.gz
    [ -f "$changelog" ] || fail "no changelog.gz"
    gzip -t "$changelog" || fail "changelog.gz is no gzip file"
    gzip -dc "$changelog" >"$scratch/changelog"
    local version
    version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) || fail "dpkg-parsechangelog: $version"
    [ "$version" = "$HUETRIM_VERSION" ] || fail "the changelog's newest version is $version, not $HUETRIM_VERSION"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Source)" = huetrim ] || fail "the changelog is not huetrim's"
    local released listed
    released=$(sed -n 's/^## \([^ ]*\) (.*)$/\1/p' "$HUETRIM_SOURCE/NEWS.md")
    listed=$(dpkg-parsechangelog -l "$scratch/changelog" --all -S Version)
    [ "$released" = "$listed" ] || fail "the changelog lists $(echo $listed), NEWS.md $(echo $released)"
    if long=$(awk '/^  / && length($0) > 80' "$scratch/changelog") && [ -n "$long" ]; then
        fail "changelog items longer than 80 columns:"$'\n'"$long"
    fi
}
