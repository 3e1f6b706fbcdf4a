#!/usr/bin/env bash
# Checks a Debian package of velm: lintian finds no error; unpacked into a
# scratch root it holds the three programs, their manual pages (each renders
# without a warning), the completion (which completes "velm-utility --in")
# and the documents, and `velm --help` run from there names the manual and
# the README where they lie. With --system (as root) it is also installed
# with apt-get, found by man, and removed again without a file left.
# Usage: check-deb.sh PACKAGE.deb [--system]
set -u
deb=$(realpath -- "$1") system=${2:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb lintian man; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (apt-get install dpkg-dev lintian man-db)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velm-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Lintian: errors fail the check, warnings are shown.
[ -f "$deb" ] || fail "no package $1"
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1
status=$?
grep -v 'running with root privileges' "$scratch/lintian.log"
[ "$status" = 0 ] || fail "lintian reports errors on $deb"

root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack $deb"
version=$(dpkg-deb -f "$deb" Version)
for file in usr/bin/velm usr/bin/velm-utility usr/bin/velm-ndx-check \
    usr/share/man/man1/velm.1.gz usr/share/man/man1/velm-utility.1.gz usr/share/man/man1/velm-ndx-check.1.gz \
    usr/share/bash-completion/completions/velm-utility \
    usr/share/doc/velm/README.md usr/share/doc/velm/FORMATS.md usr/share/doc/velm/copyright usr/share/doc/velm/changelog.gz; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
for program in velm velm-utility velm-ndx-check; do
    [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version is not $program $version"
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$program(1) renders with warnings: $warnings"
    MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null | grep -q "^NAME" || fail "$program(1) does not render"
done
help=$(cd "$scratch" && "$root/usr/bin/velm" --help)
grep -q "velm-utility" <<<"$help" || fail "velm --help does not name velm-utility"
grep -qF "man velm ($root/usr/share/man/man1/velm.1.gz)" <<<"$help" || fail "velm --help does not name the installed manual: $help"
grep -qF "$root/usr/share/doc/velm/README.md" <<<"$help" || fail "velm --help does not name the installed README: $help"
completed=$(bash -c 'source "$1"; COMP_WORDS=(velm-utility --in); COMP_CWORD=1; _velm_utility; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/usr/share/bash-completion/completions/velm-utility")
grep -qx -- --index <<<"$completed" || fail "the completion does not complete velm-utility --in"

if [ "$system" = --system ]; then
    [ "$(id -u)" = 0 ] || fail "--system needs root"
    ! dpkg -s velm >/dev/null 2>&1 || fail "velm is installed already: remove it first (apt-get remove velm)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get install $deb"; }
    mapfile -t files < <(dpkg -L velm | while read -r f; do [ -f "$f" ] && echo "$f"; done)
    [ "$(man -w velm)" = /usr/share/man/man1/velm.1.gz ] || fail "man velm does not find the page"
    [ "$(man -w velm-utility)" = /usr/share/man/man1/velm-utility.1.gz ] || fail "man velm-utility does not find the page"
    [ "$(velm --version)" = "velm $version" ] || fail "velm on PATH is not $version"
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y velm >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get remove velm"; }
    for f in "${files[@]}"; do [ ! -e "$f" ] || fail "$f is left after the removal"; done
    ! dpkg -s velm >/dev/null 2>&1 || fail "velm is still known to dpkg after the removal"
    [ ! -d /usr/share/doc/velm ] || fail "/usr/share/doc/velm is left after the removal"
    echo "installed with apt-get and removed: ${#files[@]} files, none left"
fi
echo "PASS: $(basename "$deb")"
