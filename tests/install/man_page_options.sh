#!/usr/bin/env bash
# Every long option a program's --help lists is described in its man page.
set -euo pipefail
program=${1:?usage: man_page_options.sh PROGRAM PAGE}
page=${2:?usage: man_page_options.sh PROGRAM PAGE}
rendered=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)
# The option names of the help text, without a value glued on with '='.
options=$("$program" --help </dev/null | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u)
[ -n "$options" ] || {
    echo "FAIL: $program --help lists no long options" >&2
    exit 1
}
missing=0
for option in $options; do
    # An option's own entry begins a line of the rendered page.
    if ! grep -qE -- "^ +$option( |,|=|\$)" <<<"$rendered"; then
        echo "FAIL: $option of $program is not described in $page" >&2
        missing=1
    fi
done
exit "$missing"
