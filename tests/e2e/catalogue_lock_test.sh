#!/usr/bin/env bash
# One window changes a catalogue at a time, with two real programs on one
# folder: a second window on the same catalogue shows the notice, leaves
# after a key and writes nothing; a holder killed with -9 blocks nobody; two
# catalogues of one folder are used in two windows side by side.
# Usage: catalogue_lock_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

# Name, size, change time and checksum of every file in the folder.
snapshot() { (cd "$E2E_WORK" && for f in *; do echo "$f $(stat -c '%s %y' "$f") $(md5sum <"$f")"; done); }

# Bytes of a file as text: FILE OFFSET COUNT.
file_text() { dd if="$E2E_WORK/$1" bs=1 skip="$2" count="$3" status=none; }

# The first window opens the default catalogue and saves an entry.
e2e_start "$1"
e2e_new_entries
e2e_save_entry BELL 2

# A second window on the same catalogue: the notice; a key ends it with
# nothing written, the notice's words left in the shell.
before=$(snapshot)
e2e_window second
e2e_start "$1"
e2e_wait_row 8 "THE CATALOG VELM IS OPEN IN ANOTHER WINDOW."
e2e_wait_row 12 "NOTHING HAS BEEN CHANGED."
e2e_send Enter
e2e_wait_exit 0
e2e_wait_output "THE CATALOG VELM IS OPEN IN ANOTHER WINDOW."
[ "$(snapshot)" = "$before" ] || e2e_fail "the second window changed files: $(diff <(echo "$before") <(snapshot))"

# The first window goes on; its window closed (SIGHUP) or the program
# killed with -9, its lock goes with it: the program starts again at once
# and finds both entries, saved without the form ever being left.
e2e_window velm
e2e_save_entry PLATE 3
for signal in HUP KILL KILL; do
    kill -"$signal" "$(e2e_pid)"
    e2e_wait_exit $((128 + $(kill -l "$signal")))
    e2e_start "$1"
    e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
    e2e_type "2"
    e2e_wait_row 6 "ENTER ENTRY NUMBER TO EDIT:"
    e2e_type "2"
    e2e_send Enter
    e2e_wait_row 4 "TYPE ◄PLATE"
done
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"

# Two catalogues of the folder in two windows: the settings name STAMPS (as
# another copy or the utilities may leave them); the first window stays on
# VELM through its reloads, the second opens STAMPS.
printf 'STAMPS.DAT    ' | dd of="$E2E_WORK/VELM.BMS" bs=1 seek=4 conv=notrunc status=none
e2e_window second
e2e_start "$1"
e2e_wait_row 13 "<5> File Name [ STAMPS     ]"
e2e_type "1"
e2e_wait_row 1 "INFORMATION ENTRY SCREEN"
e2e_save_entry STAMP 2
e2e_window velm
e2e_type "1"
e2e_wait_row 1 "INFORMATION ENTRY SCREEN"
e2e_wait_row 1 "ENTRY:          3"
e2e_save_entry GONG 4
e2e_send F10
e2e_wait_row 13 "<5> File Name [ VELM       ]"
e2e_send F10
e2e_wait_exit 0
e2e_window second
e2e_send F10
e2e_wait_row 13 "<5> File Name [ STAMPS     ]"
e2e_send F10
e2e_wait_exit 0

[ "$(stat -c %s "$E2E_WORK/VELM.DAT")" = 708 ] || e2e_fail "VELM.DAT is not three records long"
[ "$(file_text VELM.DAT 646 4)" = GONG ] || e2e_fail "entry 3 of VELM: $(file_text VELM.DAT 646 4)"
[ "$(stat -c %s "$E2E_WORK/STAMPS.DAT")" = 236 ] || e2e_fail "STAMPS.DAT is not one record long"
[ "$(file_text STAMPS.DAT 174 5)" = STAMP ] || e2e_fail "entry 1 of STAMPS: $(file_text STAMPS.DAT 174 5)"

e2e_pass
