#!/usr/bin/env bash
# Packs the build as a .deb and checks its name, version, contents and runtime dependencies.
set -euo pipefail
build=${1:?usage: debian_package.sh BUILD_DIR VERSION}
version=${2:?usage: debian_package.sh BUILD_DIR VERSION}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavix-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb=$(find "$work" -maxdepth 1 -name 'tavix_*.deb')
[ -n "$deb" ] || fail "no .deb in $work"
[ "$(dpkg-deb -f "$deb" Package)" = tavix ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libncursesw6 libtinfo6 libsrecord0 libc6 libstdc++6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tavix ./usr/bin/promsim ./usr/share/man/man1/tavix.1 ./usr/share/doc/tavix/mivex.cfg; do
    grep -q " $f\$" <<<"$contents" || fail "$f not in the package"
done
