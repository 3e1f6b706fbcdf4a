#!/usr/bin/env bash
# A real full disk: the catalogue on a 64 KiB tmpfs, filled up while 17
# entries fill the main file to just below a 4 KiB page. The 18th entry,
# which needs a new page, is refused with the disk-full message and the main
# file keeps its 17 whole records; once space is freed it is saved and
# linked after entry 17. Needs root (to mount); skipped otherwise.
# Usage: full_disk_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

e2e_small_disk 64k

# Four bytes of the main file as hex: OFFSET.
dat_hex() { dd if="$E2E_WORK/VELM.DAT" bs=1 skip="$1" count=4 status=none | od -An -tx1 | tr -d ' \n'; }
dat_size() { stat -c %s "$E2E_WORK/VELM.DAT"; }

e2e_start "$1"
e2e_new_entries
# One save at a time: a save drops keys typed ahead of it.
for i in $(seq 2 18); do e2e_send F5; e2e_wait_row 1 "$(printf 'ENTRY:%11d' "$i")"; done
[ "$(dat_size)" = 4012 ] || e2e_fail "17 entries are $(dat_size) bytes"

# The disk full to its last page.
dd if=/dev/zero of="$E2E_WORK/FILLER" bs=4096 status=none 2>/dev/null
e2e_type "LAST"
e2e_send F5
e2e_wait_text "Your disk is full."
[ "$(dat_size)" = 4012 ] || e2e_fail "the main file is $(dat_size) bytes after the failed save"

# Space again: the entry is saved after a key, linked to entry 17.
rm "$E2E_WORK/FILLER"
e2e_send Enter
e2e_wait_row 5 "<1> Make New Entries"
e2e_type "1"
e2e_wait_row 1 "ENTRY:         18"
e2e_save_entry LAST 19
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0
[ "$(dat_size)" = 4248 ] || e2e_fail "18 entries are $(dat_size) bytes"
[ "$(dd if="$E2E_WORK/VELM.DAT" bs=1 skip=$((17 * 236 + 174)) count=4 status=none)" = LAST ] || e2e_fail "entry 18"
[ "$(dat_hex $((16 * 236 + 154)))" = 00001085 ] || e2e_fail "entry 17 does not link forward to 18"
[ "$(dat_hex $((17 * 236 + 162)))" = 00000885 ] || e2e_fail "entry 18 does not link back to 17"
[ "$(dd if="$E2E_WORK/VELM.PTO" bs=1 skip=58 count=4 status=none | od -An -tx1 | tr -d ' \n')" = 00001085 ] ||
    e2e_fail "the newest entry is not 18"
e2e_pass
