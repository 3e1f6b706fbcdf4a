#!/usr/bin/env bash
# A save cut off by a kill between an entry's own record and its link: the
# program killed with -9 after two saves, the files put back to what a kill
# between entry 2's main record and its link leaves (entry 1 not pointing on
# to it, the newest entry and the count still 1). The next start counts and
# chains entry 2, and the next new entry gets number 3, linked after it.
# Usage: cut_off_save_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

# Bytes of a file in hex: FILE OFFSET COUNT.
file_hex() { od -An -tx1 -j "$2" -N "$3" "$E2E_WORK/$1" | tr -d ' \n'; }
# Writes hex bytes into a file: FILE OFFSET HEX.
patch_hex() { printf "$(echo "$3" | sed 's/../\\x&/g')" | dd of="$E2E_WORK/$1" bs=1 seek="$2" conv=notrunc status=none; }
expect_hex() { [ "$(file_hex "$1" "$2" "$3")" = "$4" ] || e2e_fail "$5: $1 at $2 holds $(file_hex "$1" "$2" "$3"), not $4"; }

# Offsets: a main record is 236 bytes, next_entry at 154, prev_entry at 162;
# the count is bytes 2-9 of parameter record 1, the newest entry bytes 2-5
# of record 5 (at 58). MBF: single 1 = 00000081, 2 = 00000082, 3 = 00004082.
e2e_start "$1"
e2e_new_entries
e2e_save_entry BELL 2
e2e_save_entry PLATE 3
kill -KILL "$(e2e_pid)"
e2e_wait_exit 137

patch_hex VELM.DAT 154 00000081
patch_hex VELM.PTO 2 0000000000000081
patch_hex VELM.PTO 58 00000081

e2e_start "$1"
e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
e2e_type "2"
e2e_wait_row 6 "ENTER ENTRY NUMBER TO EDIT:"
e2e_type "2"
e2e_send Enter
e2e_wait_row 4 "TYPE ◄PLATE"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_type "1"
e2e_wait_row 1 "ENTRY:          3"
e2e_save_entry GONG 4
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0

[ "$(stat -c %s "$E2E_WORK/VELM.DAT")" = 708 ] || e2e_fail "VELM.DAT is not three records long"
expect_hex VELM.DAT $((154)) 4 00000082 "entry 1 points on to entry 2"
expect_hex VELM.DAT $((236 + 162)) 4 00000081 "entry 2 points back to entry 1"
expect_hex VELM.DAT $((236 + 154)) 4 00004082 "entry 2 points on to entry 3"
expect_hex VELM.DAT $((472 + 162)) 4 00000082 "entry 3 points back to entry 2"
expect_hex VELM.DAT $((472 + 174)) 4 474f4e47 "entry 3 is GONG"
expect_hex VELM.PTO 2 8 0000000000004082 "the count"
expect_hex VELM.PTO 58 4 00004082 "the newest entry"

e2e_pass
