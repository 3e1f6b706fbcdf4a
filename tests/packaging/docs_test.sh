#!/usr/bin/env bash
# The manual pages and the completion keep step with the programs: every
# flag a program's --help lists is in its manual page, velm-utility's
# completion offers exactly the flags its --help lists and completes
# "velm-utility --in", and each page renders without a warning.
# Usage: docs_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || { echo "SKIP: man is not installed (apt-get install man-db)"; exit 77; }
[ -d "$build/man" ] || { echo "SKIP: the manual pages were not made (apt-get install scdoc)"; exit 77; }

# The flags a text names: words that begin with - or -- after a blank or a
# bracket, one a line, sorted.
# The lines that name the documents (and `man -l`) end the help.
flags_in() {
    sed '/^\(Manual page\|How to use it\|File formats\):/,$d' |
        grep -oE '(^|[][ |(,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[][ |(,]//' | sort -u
}

for program in velm velm-utility velm-ndx-check; do
    page="$build/man/$program.1.gz"
    [ -f "$page" ] || fail "no manual page $page"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$program(1) renders with warnings: $warnings"
    rendered=$(MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/‐/-/g')
    help=$("$build/$program" --help) || fail "$program --help exited $?"
    for flag in $(flags_in <<<"$help"); do
        grep -qE -- "(^|[^a-zA-Z-])$flag([^a-zA-Z-]|$)" <<<"$rendered" ||
            fail "$program(1) does not name $flag (from $program --help)"
    done
done

# The completion's tables against velm-utility --help.
completion="$source/packaging/bash-completion/velm-utility"
offered=$(bash -c 'source "$1"
    printf "%s\n" $_velm_utility_functions $_velm_utility_common "${!_velm_utility_takes[@]}" ${_velm_utility_options[@]}' _ "$completion" | sort -u)
listed=$("$build/velm-utility" --help | flags_in)
[ "$offered" = "$listed" ] || fail "the completion offers other flags than velm-utility --help lists:
$(diff <(echo "$listed") <(echo "$offered") | grep '^[<>]' | sed 's/^</  listed, not offered:/; s/^>/  offered, not listed:/')"

# What a user meets on the command line.
complete_words() {  # WORD... : what the completion offers for the last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _velm_utility; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
grep -qx -- --index <(complete_words velm-utility --in) || fail "velm-utility --in does not complete to --index"
[ "$(complete_words velm-utility --index "" | sort | tr '\n' ' ')" = "off on " ] || fail "--index does not offer on and off"
grep -qx -- --all <(complete_words velm-utility --export a.csv "") || fail "--export FILE does not offer --all"
(cd "$source" && complete_words velm-utility --import READ | grep -qx README.md) || fail "--import does not complete a file name"
echo "PASS: docs_test.sh"
