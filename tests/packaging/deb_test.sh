#!/usr/bin/env bash
# The Debian package made from this build tree (by CPack, into a scratch
# folder) passes packaging/check-deb.sh: lintian without errors, every file
# in place, the manual pages rendering, the completion working.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(realpath "$1") source=$(realpath "$2")
for tool in cpack dpkg-deb dpkg-shlibdeps lintian man; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (apt-get install dpkg-dev lintian man-db)"; exit 77; }
done
[ -d "$build/man" ] || { echo "SKIP: the manual pages were not made (apt-get install scdoc)"; exit 77; }
out=$(mktemp -d "${TMPDIR:-/tmp}/velm-cpack.XXXXXX")
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
bash "$source/packaging/check-deb.sh" "$out"/velm_*.deb
