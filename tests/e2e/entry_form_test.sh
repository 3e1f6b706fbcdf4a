#!/usr/bin/env bash
# The entry form in a real terminal: text typed into TYPE shows in its field
# with the cursor after it; two entries are made, the form left, the first
# edited; the catalogue file holds exactly what was typed, linked.
# Usage: entry_form_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

# Bytes of the main file, from offset OFF, COUNT of them, as text.
dat_text() { dd if="$E2E_WORK/VELM.DAT" bs=1 skip="$1" count="$2" status=none; }
dat_hex() { dd if="$E2E_WORK/VELM.DAT" bs=1 skip="$1" count="$2" status=none | od -An -tx1 | tr -d ' \n'; }

e2e_start "$1"
e2e_new_entries
e2e_expect_cursor 4 7
e2e_type "BELL"
e2e_wait_row 4 "TYPE ◄BELL▒▒▒▒"
e2e_expect_cursor 4 11
e2e_send Tab
e2e_expect_cursor 4 16
e2e_send Enter
e2e_expect_cursor 6 14
e2e_type "SILVER BELL"
e2e_send F5
e2e_wait_row 1 "ENTRY:          2"
e2e_expect_row 4 "TYPE ◄$(printf '▒%.0s' $(seq 40))►"
e2e_save_entry PLATE 3
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"

# Edit the first: its description changes, nothing else.
e2e_type "2"
e2e_wait_row 6 "ENTER ENTRY NUMBER TO EDIT:"
e2e_type "1"
e2e_send Enter
e2e_wait_row 1 "EDIT / CHANGE SCREEN"
e2e_wait_row 6 "DESCRIPTION ◄SILVER BELL"
e2e_send Enter
e2e_type "BRASS"
e2e_send F5
e2e_wait_row 6 "ENTER ENTRY NUMBER TO EDIT:"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0

[ "$(stat -c %s "$E2E_WORK/VELM.DAT")" = 472 ] || e2e_fail "VELM.DAT is not two records long"
[ "$(dat_text 0 11)" = "BRASSR BELL" ] || e2e_fail "entry 1 description: $(dat_text 0 11)"
[ "$(dat_text 174 5)" = "BELL " ] || e2e_fail "entry 1 type: $(dat_text 174 5)"
[ "$(dat_text 410 6)" = "PLATE " ] || e2e_fail "entry 2 type: $(dat_text 410 6)"
[ "$(dat_hex 154 4)" = 00000082 ] || e2e_fail "entry 1 does not link forward to entry 2"
[ "$(dat_hex 162 4)" = 00000081 ] || e2e_fail "entry 1's back link"
[ "$(dat_hex 390 4)" = 00000082 ] || e2e_fail "entry 2 does not link to itself"
[ "$(dat_hex 398 4)" = 00000081 ] || e2e_fail "entry 2 does not link back to entry 1"
[ "$(dat_hex 234 2)" = 0200 ] && [ "$(dat_hex 470 2)" = 0200 ] || e2e_fail "status words"
[ "$(dd if="$E2E_WORK/VELM.PTO" bs=1 skip=2 count=8 status=none | od -An -tx1 | tr -d ' \n')" = 0000000000000082 ] ||
    e2e_fail "the entry count is not 2"

e2e_pass
