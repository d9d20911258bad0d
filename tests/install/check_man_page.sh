#!/usr/bin/env bash
# A man page must format without a single groff warning and render through man(1).
set -euo pipefail
page=${1:?usage: check_man_page.sh PAGE}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! groff -ww -z -man -K utf8 -Tutf8 "$page" 2>"$work/groff.err" || [ -s "$work/groff.err" ]; then
    echo "FAIL: groff -ww warns on $page:" >&2
    cat "$work/groff.err" >&2
    exit 1
fi
if ! MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$page" >"$work/page.txt" 2>"$work/man.err" ||
    [ -s "$work/man.err" ]; then
    echo "FAIL: man -l on $page:" >&2
    cat "$work/man.err" >&2
    exit 1
fi
# The rendered page has its sections and no unformatted requests left in the text.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES EXAMPLES; do
    grep -q "^$section" "$work/page.txt" || {
        echo "FAIL: $page has no $section section" >&2
        exit 1
    }
done
if grep -nE '^\.[A-Za-z]|\\f[BIR]' "$work/page.txt"; then
    echo "FAIL: $page renders raw requests" >&2
    exit 1
fi
