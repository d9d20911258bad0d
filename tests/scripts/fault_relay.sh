#!/usr/bin/env bash
# The fault relay against the program and the simulator: a clean line carries two runs in a
# row, a swap of every 0x00/0xFF byte from the device goes through unseen, and a device that
# restarts in the middle of programming comes back with what it had taken.
set -euo pipefail
bin=$(cd "${1:?usage: fault_relay.sh BIN_DIR}" && pwd)
relay=$(cd "$(dirname "$0")/../../scripts" && pwd)/fault_relay.py
work=$(mktemp -d /tmp/tavix_relay_XXXXXX)
relay_pid=
cleanup() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# An 8 KiB image with plenty of 0x00 and 0xFF bytes among the others.
python3 -c '
import random, sys
r = random.Random(5)
sys.stdout.buffer.write(bytes(r.choice([0x00, 0xFF, r.randrange(256)]) for _ in range(8192)))
' > image.bin
echo "com1=$work/programmer" > mivex.cfg

# start_relay FOLDER RELAY_OPTIONS... -- PROMSIM_OPTIONS...: the relay, its promsim saving
# into FOLDER.
start_relay() {
    local dir=$1
    shift
    mkdir -p "$dir"
    local split
    for ((split = 1; split <= $#; split++)); do [ "${!split}" = "--" ] && break; done
    python3 "$relay" --link "$work/programmer" --log "$dir/relay.log" "${@:1:split-1}" -- \
        "$bin/promsim" --type 2764 --save-dir "$dir" --log "$dir/promsim.log" "${@:split+1}" \
        > /dev/null &
    relay_pid=$!
    for _ in $(seq 100); do [ -e "$work/programmer" ] && return 0; sleep 0.05; done
    fail "the relay did not place its link"
    return 1
}
stop_relay() {
    kill "$relay_pid"
    local status=0
    wait "$relay_pid" || status=$?
    relay_pid=
    [ "$status" = 0 ] || fail "the relay ended with status $status: $(tail -2 "$1/relay.log")"
}
# tavix ARGS...: a batch run; its status in $status, its lines in $out.
tavix() {
    status=0
    out=$("$bin/tavix" "$@" < /dev/null 2>&1) || status=$?
}

# A clean line: a read and then a compare, the second run on the terminal the first let go.
start_relay clean -- --socket 0=file:image.bin
tavix -r -s:2764 read.bin
[ "$status" = 0 ] || fail "read over a clean relay: status $status: $out"
cmp -s read.bin image.bin || fail "read over a clean relay: the file differs from the chip"
tavix -c -s:2764 read.bin
[ "$status" = 0 ] || fail "compare after the read: status $status: $out"
stop_relay clean

# Every 0x00 from the device arrives as 0xFF and the other way round: the checksum cannot
# tell, so the read ends well with the two values exchanged throughout.
rm -f read.bin
start_relay swap --fault device:swap=1 -- --socket 0=file:image.bin
tavix -r -s:2764 read.bin
[ "$status" = 0 ] || fail "read with swapped bytes: status $status: $out"
LC_ALL=C tr '\000\377' '\377\000' < image.bin > swapped.bin
cmp -s read.bin swapped.bin || fail "read with swapped bytes: not the chip with 0x00/0xFF exchanged"
stop_relay swap
grep -q "injected: swap [1-9]" swap/relay.log || fail "no swap counted: $(tail -1 swap/relay.log)"

# The device restarts while it is being programmed; brief enough that the program's resending
# gets through, so the chip must end up whole.
start_relay restart --seed 4 --fault restart=0.0003 --off-ms 20 -- --socket 0=blank
tavix -s:2764 image.bin
[ "$status" = 0 ] || fail "program across restarts: status $status: $out"
stop_relay restart
grep -q "restart 1:" restart/relay.log || fail "no restart: $(tail -1 restart/relay.log)"
cmp -s restart/socket0.bin image.bin || fail "program across restarts: the chip differs"

[ "$failures" = 0 ] && echo "fault relay: all checks passed"
exit "$((failures > 0))"
