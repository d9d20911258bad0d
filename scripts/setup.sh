#!/usr/bin/env bash
# Installs what is missing for a profile: "run" (build and run the program and the simulator),
# "test" (that, plus what the tests, the benchmarks and the package need) or "fuzz" (that, plus
# the compiler of the libFuzzer harnesses).
set -euo pipefail
profile=${1:-test}

# Building and running the program and the simulator, and the libraries they link.
run_packages=(cmake ninja-build g++ make libncurses-dev libsrecord-dev libboost-dev zlib1g-dev
              nlohmann-json3-dev)
# The tests, the benchmarks, the man-page checks, the non-UTF-8 locale test, the .deb and its
# lintian check, the fault campaign, the crc32 tool the checksum tests compare with, and the
# browser that renders the HTML report in its test.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux srecord groff-base man-db locales dpkg-dev
               file lintian python3 libarchive-zip-perl chromium)

case "$profile" in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    fuzz) packages=("${run_packages[@]}" "${test_packages[@]}" clang-14) ;;
    *)
        echo "usage: $0 [run|test|fuzz]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
    echo "Missing packages. Install them with:" >&2
    echo "    sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
