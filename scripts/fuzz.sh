#!/usr/bin/env bash
# Runs every libFuzzer harness of the fuzz build: for a bounded time each (--seconds N) or a fixed
# number of inputs each (--runs N). New inputs go to build/fuzz/corpus/NAME; the seed inputs of
# tests/fuzz/corpus/NAME are only read. A crash leaves its input in build/fuzz/crashes/ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
limit=(-max_total_time=60)
case "${1:-}" in
    --seconds) limit=(-max_total_time="$2") ;;
    --runs) limit=(-runs="$2") ;;
    "") ;;
    *)
        echo "usage: $0 [--seconds N | --runs N]" >&2
        exit 2
        ;;
esac
bin=$root/build/fuzz/bin
mkdir -p build/fuzz/crashes
status=0
for harness in tests/fuzz/*.cpp; do
    name=$(basename "$harness" .cpp)
    mkdir -p "build/fuzz/corpus/$name"
    echo "== $name"
    if ! "$bin/$name" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$root/build/fuzz/crashes/$name-" "$root/build/fuzz/corpus/$name" \
        "$root/tests/fuzz/corpus/$name" </dev/null >"build/fuzz/$name.log" 2>&1; then
        tail -40 "build/fuzz/$name.log" >&2
        echo "$name: FAILED (input kept in build/fuzz/crashes/)" >&2
        status=1
    else
        grep -E "^stat::number_of_executed_units|Done [0-9]+ runs" "build/fuzz/$name.log" || true
    fi
done
exit $status
