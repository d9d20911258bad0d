#!/usr/bin/env bash
# Runs every example of the EXAMPLES section of tavix(1), as the page writes it, against the
# simulator: the device path of the page is the one thing changed, to the simulator's link.
# Each example has its chips and its checks here; an example the script does not know fails.
# Usage: man_examples.sh BIN_DIR PAGE
set -euo pipefail
bin=$(cd "${1:?usage: man_examples.sh BIN_DIR PAGE}" && pwd)
page=$(realpath "${2:?usage: man_examples.sh BIN_DIR PAGE}")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-examples.XXXXXX")
sim_pid=
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
}
trap 'stop_sim; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
export PATH="$bin:$PATH"
unset TAVIX_PORT

# The no-fill blocks of the section, one file each, with the page's escapes undone.
mkdir "$work/examples"
awk -v dir="$work/examples" '
    /^\.SH / { inside = ($2 == "EXAMPLES") }
    inside && /^\.nf/ { n++; block = 1; next }
    inside && /^\.fi/ { block = 0; next }
    block { print > (dir "/" n ".sh") }
' "$page"
count=$(find "$work/examples" -name '*.sh' | wc -l)
[ "$count" -gt 0 ] || fail "no examples in $page"
for f in "$work/examples"/*.sh; do
    sed -i -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g' "$f"
    if grep -n '\\' "$f" | grep -v '\\$' >&2; then
        fail "an escape this script does not undo in $(basename "$f")"
    fi
done

# A simulator with the given options in a folder of its own; the example's device path is
# replaced with its link.
start_sim() {
    local dir=$1
    shift
    rm -f "$dir/programmer"
    promsim --link "$dir/programmer" --save-dir "$dir" --log "$dir/promsim.log" "$@" >/dev/null &
    sim_pid=$!
    for _ in $(seq 100); do [ -e "$dir/programmer" ] && return; sleep 0.05; done
    fail "the simulator did not start: $(cat "$dir/promsim.log")"
}
run_example() {
    local example=$1 dir=$2 input=$3
    sed "s|/dev/ttyUSB0|$dir/programmer|g" "$example" >"$dir/example.sh"
    (cd "$dir" && printf '%s' "$input" | bash -e "$dir/example.sh" >"$dir/out" 2>&1)
}
image_of() { # random bytes, a whole chip of them
    head -c "$2" /dev/urandom >"$1"
}

ran=0
for example in "$work/examples"/*.sh; do
    dir=$work/run-$(basename "$example" .sh)
    mkdir "$dir"
    if grep -q 'while read' "$example"; then
        # Two chips from the same sockets: the first is blank and passes, the second is the
        # first again, programmed, and is rejected by the blank check.
        image_of "$dir/image.rf4" 8192
        start_sim "$dir" --type 2764 --socket 0=blank --socket 1=blank
        run_example "$example" "$dir" $'\n\n' || fail "the loop ended with $?: $(cat "$dir/out")"
        stop_sim
        grep -qx 'chip 1: good' "$dir/out" || fail "the first chip is not good: $(cat "$dir/out")"
        grep -qx 'chip 2: REJECT' "$dir/out" || fail "the second chip passed: $(cat "$dir/out")"
        grep -qx 'socket 1: not blank' "$dir/out" || fail "no failing socket named: $(cat "$dir/out")"
        [ "$(grep -c '^chip' "$dir/out")" -eq 2 ] || fail "not two chips: $(cat "$dir/out")"
        for k in 0 1; do
            cmp -s "$dir/image.rf4" "$dir/socket$k.bin" || fail "socket $k does not hold the image"
        done
    elif grep -q -- '-r chip' "$example"; then
        start_sim "$dir" --type 27512 --socket 0=pattern
        run_example "$example" "$dir" '' || fail "the dump ended with $?: $(cat "$dir/out")"
        stop_sim
        cmp -s "$dir/chip.bin" "$dir/socket0.bin" || fail "chip.bin is not the chip"
        srec_cat "$dir/chip.hex" -intel -o "$dir/from-hex.bin" -binary
        cmp -s "$dir/from-hex.bin" "$dir/socket0.bin" || fail "chip.hex is not the chip"
        [ "$(grep -c '^0' "$dir/out")" -eq 4 ] || fail "no dump on the screen: $(cat "$dir/out")"
        # A worn cell: the two reads disagree, the dump fails and chip.bin stays as it was.
        cp "$dir/chip.bin" "$dir/before.bin"
        start_sim "$dir" --type 27512 --socket 0=pattern --weak-cell 0@0x4000
        if run_example "$example" "$dir" ''; then fail "a worn chip was dumped: $(cat "$dir/out")"; fi
        stop_sim
        grep -q 'reads differ at 0x04000' "$dir/out" || fail "no address named: $(cat "$dir/out")"
        cmp -s "$dir/chip.bin" "$dir/before.bin" || fail "chip.bin changed by a failed dump"
    elif grep -q -- '--verify firmware.hex' "$example"; then
        # Half a 2764 of firmware: the rest of each chip stays blank.
        image_of "$dir/firmware.bin" 4096
        srec_cat "$dir/firmware.bin" -binary -o "$dir/firmware.hex" -intel
        { cat "$dir/firmware.bin"; head -c 4096 /dev/zero | tr '\0' '\377'; } >"$dir/expected.bin"
        start_sim "$dir" --type 2764 --socket 0=blank --socket 2=blank
        run_example "$example" "$dir" '' || fail "the burn ended with $?: $(cat "$dir/out")"
        stop_sim
        for k in 0 2; do
            cmp -s "$dir/expected.bin" "$dir/socket$k.bin" || fail "socket $k is not the file"
        done
        # The same burn into a chip that does not take the data fails.
        start_sim "$dir" --type 2764 --socket 0=blank --never-take 0
        if run_example "$example" "$dir" ''; then fail "a dead chip passed: $(cat "$dir/out")"; fi
        stop_sim
    elif grep -q -- '-c firmware.hex' "$example"; then
        image_of "$dir/firmware.bin" 8192
        srec_cat "$dir/firmware.bin" -binary -o "$dir/firmware.hex" -intel
        start_sim "$dir" --type 2764 --socket 0="$dir/firmware.bin" --socket 1="$dir/firmware.bin"
        run_example "$example" "$dir" '' || fail "the compare ended with $?: $(cat "$dir/out")"
        stop_sim
        # One byte changed in copy socket 1 is found there.
        cp "$dir/firmware.bin" "$dir/changed.bin"
        printf '\x5a' | dd of="$dir/changed.bin" bs=1 seek=100 conv=notrunc status=none
        cmp -s "$dir/changed.bin" "$dir/firmware.bin" &&
            printf '\xa5' | dd of="$dir/changed.bin" bs=1 seek=100 conv=notrunc status=none
        start_sim "$dir" --type 2764 --socket 0="$dir/firmware.bin" --socket 1="$dir/changed.bin"
        if run_example "$example" "$dir" ''; then fail "a changed chip passed: $(cat "$dir/out")"; fi
        stop_sim
        grep -qx 'socket 1: 1 difference' "$dir/out" || fail "the change is not found: $(cat "$dir/out")"
    else
        fail "an example this script does not run: $(cat "$example")"
    fi
    ran=$((ran + 1))
done
echo "$ran examples of $(basename "$page") ran against the simulator"
