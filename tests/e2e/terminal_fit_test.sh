#!/usr/bin/env bash
# What a collector's terminal meets around the program: arguments answered
# without a file made; a window of 80x24 (the common size) that F10, Esc or
# Ctrl+C leaves as the exit does; 80x25 as ever; typographic quotes, dashes,
# letters the PC lacks and a decomposed accent typed into a field and stored
# as the PC characters nearest them.
# Usage: terminal_fit_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

program=$(realpath "$1")
bar="▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓  FOR MEMORABILIA COLLECTIONS  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓"
finished="F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished"
dat_bytes() { dd if="$E2E_WORK/VELM.DAT" bs=1 skip="$1" count="$2" status=none | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
folder_is_empty() { [ -z "$(ls -A "$E2E_WORK")" ] || e2e_fail "$1 left files: $(ls -A "$E2E_WORK")"; }

# --help (or -h) and --version answer on standard output, anything else is
# refused with the usage on standard error; none of them makes a file. The
# help names the utilities and the documents of this build tree, which are
# there.
out=$(cd "$E2E_WORK" && "$program" --help) || e2e_fail "--help did not exit 0"
case "$out" in "Usage: velm"*velm-utility*"How to use it:"*) ;; *) e2e_fail "--help printed: $out" ;; esac
for named in "How to use it:" "File formats:"; do
    path=$(sed -n "s/^$named *//p" <<<"$out")
    [ -f "$path" ] || e2e_fail "--help names \"$path\" after \"$named\", which is not there"
done
[ "$(cd "$E2E_WORK" && "$program" -h)" = "$out" ] || e2e_fail "-h is not --help"
folder_is_empty "--help"
[ "$(cd "$E2E_WORK" && "$program" --version)" = "velm 1.0.0" ] || e2e_fail "--version"
(cd "$E2E_WORK" && "$program" VELM.DAT >/dev/null 2>"$E2E_DIR/err"); status=$?
[ "$status" = 2 ] || e2e_fail "an unknown argument exited $status"
grep -q '^Usage: velm' "$E2E_DIR/err" || e2e_fail "no usage on standard error"
folder_is_empty "an unknown argument"

# 80x24: tmux does not grow its windows on request, so the message stays;
# it gives both sizes, drops keys, and F10 leaves as the exit does.
E2E_ROWS=24 e2e_start "$program"
e2e_wait_row 1 "This window is too small."
e2e_expect_row 2 "It needs 80 columns and 25 rows;"
e2e_expect_row 3 "it has 80 columns and 24 rows."
e2e_type "1"
e2e_send F10
e2e_wait_exit 0
e2e_wait_output "$finished"
[ -f "$E2E_WORK/VELM.DAT" ] || e2e_fail "the catalogue was not opened"
e2e_quit

# Ctrl+C, an ordinary key elsewhere, leaves there too; so does Esc.
for key in C-c Escape; do
    E2E_ROWS=24 e2e_start "$program"
    e2e_wait_row 1 "This window is too small."
    e2e_send "$key"
    e2e_wait_exit 0
    e2e_wait_output "$finished"
    e2e_quit
done

# 80x25: the menu at once, as ever; text outside the PC character set typed
# into the form.
e2e_start "$program"
e2e_wait_row 1 "$bar"
e2e_type "1"
e2e_wait_row 1 "INFORMATION ENTRY SCREEN"
e2e_type "“Café–Ørsted”"
e2e_wait_row 4 'TYPE ◄"Café-Orsted"▒'
e2e_send Enter
e2e_type "$(printf 'Mu\xcc\x88nchen ’99')"
e2e_wait_row 6 "DESCRIPTION ◄München '99▒"
e2e_send F5
e2e_wait_row 1 "ENTRY:          2"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0

[ "$(dat_bytes 174 13)" = "34 67 97 102 130 45 79 114 115 116 101 100 34" ] || e2e_fail "TYPE stored as $(dat_bytes 174 13)"
[ "$(dat_bytes 0 11)" = "77 129 110 99 104 101 110 32 39 57 57" ] || e2e_fail "DESCRIPTION stored as $(dat_bytes 0 11)"

e2e_pass
