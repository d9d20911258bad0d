#!/usr/bin/env bash
# Starts the device simulator on a pseudo-terminal in a scratch folder, with a sample image in
# the master socket and a blank chip in copy socket 1, and opens the program on it.
set -euo pipefail
bin=$(cd "${1:?usage: run-demo.sh BIN_DIR [tavix arguments]}" && pwd)
shift
type=${DEMO_TYPE:-2764}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavix-demo.XXXXXX")
"$bin/promsim" --type "$type" --socket 0=pattern --socket 1=blank \
    --link "$scratch/programmer" --save-dir "$scratch" --log "$scratch/promsim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$scratch/programmer" ] && break; sleep 0.1; done
cat > "$scratch/mivex.cfg" <<CFG
type=$type
cpos=1
com1=$scratch/programmer
CFG
echo "Scratch folder: $scratch (simulator log: promsim.log, chips saved as socketK.bin)"
cd "$scratch"
status=0
"$bin/tavix" "$@" || status=$?
exit "$status"
