#!/usr/bin/env bash
# Installs the build into a staging folder and runs what was installed there.
set -euo pipefail
build=${1:?usage: staged_install.sh BUILD_DIR VERSION}
version=${2:?usage: staged_install.sh BUILD_DIR VERSION}
stage=$(mktemp -d "${TMPDIR:-/tmp}/tavix-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/tavix usr/bin/promsim usr/share/man/man1/tavix.1.gz usr/share/man/man1/promsim.1.gz \
    usr/share/doc/tavix/README.md usr/share/doc/tavix/LICENSE usr/share/doc/tavix/mivex.cfg \
    usr/share/doc/tavix/copyright usr/share/doc/tavix/changelog.Debian.gz; do
    [ -f "$stage/$f" ] || fail "$f not installed"
done
[ -x "$stage/usr/bin/tavix" ] && [ -x "$stage/usr/bin/promsim" ] || fail "programs not executable"

# Run from an empty folder so no mivex.cfg of the source tree is picked up.
cd "$stage"
# --version in the GNU form: name and version, copyright, licence; tavix adds its own version
# lines after a blank line.
for program in tavix promsim; do
    out=$(usr/bin/$program --version </dev/null) || fail "$program --version exited $?"
    [ "$(sed -n 1p <<<"$out")" = "$program $version" ] || fail "$program --version printed: $out"
    sed -n 2p <<<"$out" | grep -qE '^Copyright \(C\) [0-9]{4} [^ ]' ||
        fail "$program --version has no copyright line: $out"
    sed -n 3p <<<"$out" | grep -q '^License GPLv3+: GNU GPL version 3 or later' ||
        fail "$program --version has no licence line: $out"
done
out=$(usr/bin/tavix --version)
[ -z "$(sed -n 6p <<<"$out")" ] && sed -n 7p <<<"$out" | grep -q '^Prom Programmer. Version' ||
    fail "tavix --version lacks the version lines after a blank line: $out"

help=$(usr/bin/promsim --help) || fail "promsim --help exited $?"
grep -q -- '--type' <<<"$help" || fail "promsim --help printed: $help"

zgrep -q "\"tavix $version\"" usr/share/man/man1/tavix.1.gz || fail "tavix.1 does not carry version $version"
