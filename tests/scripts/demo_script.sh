#!/usr/bin/env bash
# The demo script prints nothing of its own before the program starts, and names its scratch
# folder, with the chips already saved in it, when the program has ended.
# Usage: demo_script.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: demo_script.sh SOURCE_DIR BIN_DIR}" && pwd)
bin=$(cd "${2:?usage: demo_script.sh SOURCE_DIR BIN_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A batch blank check stands in for the screen: the sample chip in the master is not blank.
status=0
TMPDIR=$work bash "$source_dir/scripts/run-demo.sh" "$bin" -z </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 from a blank check of a used chip"
[ ! -s "$work/err" ] || fail "printed on standard error: $(cat "$work/err")"
first=$(grep -m1 -v '^$' "$work/out" || true)
[[ $first == "Prom Programmer. Version"* ]] || fail "the program's output does not come first: $first"
grep -q 'Есть не чистые PROM' "$work/out" || fail "no blank-check result: $(cat "$work/out")"

last=$(tail -n1 "$work/out")
scratch=$(sed -n 's/^Scratch folder: \([^ ]*\) .*/\1/p' <<<"$last")
[ -n "$scratch" ] || fail "the last line does not name the scratch folder: $last"
[[ $scratch == "$work"/tavix-demo.* ]] || fail "scratch folder $scratch is not under TMPDIR"
for f in mivex.cfg promsim.log socket0.bin socket1.bin; do
    [ -f "$scratch/$f" ] || fail "$f is not in the scratch folder"
done

# A run that succeeds ends with 0: the simulator is stopped once, and stopping it is no failure.
status=0
TMPDIR=$work bash "$source_dir/scripts/run-demo.sh" "$bin" --version </dev/null >"$work/out" 2>&1 ||
    status=$?
[ "$status" -eq 0 ] || fail "exit status $status after a successful run: $(cat "$work/out")"
