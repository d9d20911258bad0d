#!/usr/bin/env bash
# Packs the build as a .deb and checks its name, version, contents and runtime dependencies, then
# has lintian judge it. Exits 77 (skipped) after the other checks when lintian is not installed.
set -euo pipefail
usage="usage: debian_package.sh BUILD_DIR VERSION BUILD_TYPE"
build=${1:?$usage}
version=${2:?$usage}
build_type=${3:?$usage}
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
for f in ./usr/bin/tavix ./usr/bin/promsim ./usr/share/man/man1/tavix.1.gz \
    ./usr/share/man/man1/promsim.1.gz ./usr/share/doc/tavix/mivex.cfg \
    ./usr/share/doc/tavix/copyright ./usr/share/doc/tavix/changelog.Debian.gz; do
    grep -q " $f\$" <<<"$contents" || fail "$f not in the package"
done

# The newest changelog entry is the package's version, so a new version needs its entry.
dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/doc/tavix/changelog.Debian.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the package $version"

if ! command -v lintian >/dev/null; then
    echo "lintian is not installed (scripts/setup.sh test installs it): not run" >&2
    exit 77
fi
# No error and no warning; a Release build has no pedantic tag either, and is hardened.
fail_on=error,warning
[ "$build_type" = Release ] && fail_on=error,warning,pedantic
if ! lintian --pedantic -I --fail-on "$fail_on" "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian on $(basename "$deb")"
fi
if [ "$build_type" = Release ] && grep -E '^[A-Z]: tavix: hardening-' "$work/lintian.log" >&2; then
    fail "the Release build is not hardened"
fi
