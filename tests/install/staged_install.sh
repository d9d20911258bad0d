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
for f in usr/bin/tavix usr/bin/promsim usr/share/man/man1/tavix.1 usr/share/man/man1/promsim.1 \
    usr/share/doc/tavix/README.md usr/share/doc/tavix/LICENSE usr/share/doc/tavix/mivex.cfg; do
    [ -f "$stage/$f" ] || fail "$f not installed"
done
[ -x "$stage/usr/bin/tavix" ] && [ -x "$stage/usr/bin/promsim" ] || fail "programs not executable"

# Run from an empty folder so no mivex.cfg of the source tree is picked up.
cd "$stage"
out=$(usr/bin/tavix --version) || fail "tavix --version exited $?"
[ "$(head -n1 <<<"$out")" = "tavix $version" ] || fail "tavix --version printed: $out"
grep -q 'Prom Programmer. Version' <<<"$out" || fail "tavix --version lacks the version lines: $out"

help=$(usr/bin/promsim --help) || fail "promsim --help exited $?"
grep -q -- '--type' <<<"$help" || fail "promsim --help printed: $help"

grep -q "\"tavix $version\"" usr/share/man/man1/tavix.1 || fail "tavix.1 does not carry version $version"
