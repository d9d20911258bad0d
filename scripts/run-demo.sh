#!/usr/bin/env bash
# Starts the device simulator on a pseudo-terminal in a scratch folder, with a sample image in
# the master socket and a blank chip in copy socket 1, and opens the program on it. Nothing but
# a real error is printed before the program starts; the scratch folder is named when it ends.
set -euo pipefail
bin=$(cd "${1:?usage: run-demo.sh BIN_DIR [tavix arguments]}" && pwd)
shift
type=${DEMO_TYPE:-2764}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavix-demo.XXXXXX")
# The simulator prints the pseudo-terminal's path on standard output; the link names it already.
"$bin/promsim" --type "$type" --socket 0=pattern --socket 1=blank \
    --link "$scratch/programmer" --save-dir "$scratch" --log "$scratch/promsim.log" >/dev/null &
sim=$!
# Stops the simulator once; a second call, or one after it has ended by itself, does nothing, so
# that the script's status stays the program's.
stop_sim() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
        sim=
    fi
}
trap stop_sim EXIT
for _ in $(seq 50); do [ -e "$scratch/programmer" ] && break; sleep 0.1; done
if [ ! -e "$scratch/programmer" ]; then
    echo "run-demo.sh: the simulator did not start; see $scratch/promsim.log" >&2
    exit 1
fi
cat > "$scratch/mivex.cfg" <<CFG
type=$type
cpos=1
com1=$scratch/programmer
CFG
cd "$scratch"
status=0
"$bin/tavix" "$@" || status=$?
# Stopped first, so that the chips are saved by the time the folder is named.
stop_sim
echo "Scratch folder: $scratch (simulator log: promsim.log, chips saved as socketK.bin)"
exit "$status"
