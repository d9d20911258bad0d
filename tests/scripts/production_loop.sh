#!/bin/bash
# A production script's loop over a batch of chips: blank check, program with read-back, compare.
# Each chip is a simulator set-up; the script fails when a bad chip passes or a good one fails.
# Usage: production_loop.sh BIN_DIR
set -u
bin=$(cd "$1" && pwd) || exit 2
[ -x "$bin/tavix" ] && [ -x "$bin/promsim" ] || { echo "no tavix and promsim in $1" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavix_loop_XXXXXX")
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
yes 'tavix production loop' | head -c 8192 > image.rf4

# The sum on the label, as the archive's tool gives it.
sum=$(crc32 image.rf4)
runs=0
tavix() {
    runs=$((runs + 1))
    "$bin/tavix" --log line.jsonl "$@"
}
# The loop a user writes: any step that fails rejects the chip.
burn() {
    tavix --quiet -z &&
        tavix --quiet --expect-sum "$sum" --verify image.rf4 &&
        tavix --quiet --expect-sum "$sum" -c image.rf4
}

failures=0
# name, expected result (good or bad), simulator arguments
while read -r name expected sim_args; do
    rm -f programmer
    # shellcheck disable=SC2086
    "$bin/promsim" --type 2764 --link programmer --log promsim.log $sim_args > /dev/null &
    sim_pid=$!
    for _ in $(seq 100); do [ -e programmer ] && break; sleep 0.02; done
    export TAVIX_PORT=$work/programmer
    if burn > "run-$name.log"; then got=good; else got=bad; fi
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
    if [ "$got" != "$expected" ]; then
        echo "chip $name: expected $expected, the loop said $got" >&2
        cat "run-$name.log" >&2
        failures=$((failures + 1))
    else
        echo "chip $name: $got"
    fi
done <<'CHIPS'
good good --socket 0=blank --socket 1=blank
used bad --socket 0=pattern
dead-copy bad --socket 0=blank --socket 1=blank --never-take 1
dead-master bad --socket 0=blank --socket 1=blank --never-take 0
all-dead bad --socket 0=blank --socket 1=blank --never-take 0 --never-take 1
weak-copy bad --socket 0=blank --socket 1=blank --stuck-bit 1
no-chip bad --socket 0=empty
silent bad --socket 0=blank --fault silence=1
CHIPS
# One record a run, each a JSON object, good or bad.
records=$(python3 -c 'import json, sys; print(sum(1 for line in open(sys.argv[1]) if json.loads(line)["port"]))' line.jsonl) || records=0
if [ "$records" != "$runs" ]; then
    echo "the log holds $records records of $runs runs" >&2
    failures=$((failures + 1))
fi
exit $((failures > 0))
