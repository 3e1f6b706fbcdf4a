#!/usr/bin/env bash
# The catalogue utilities as a new user meets them: entries made in velm,
# menu item 4 starts velm-utility, the indexes are built and switched on,
# Esc goes back to velm whose menu shows the index on; F6 on TYPE and the F4
# listing use the new indexes; item 4 again, the check finds nothing.
# Usage: utility_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

e2e_start "$1"
e2e_new_entries
for type in BELL PLATE BELL; do
    e2e_type "$type"
    e2e_send F5
    e2e_wait_text "ENTRY: "
done
e2e_wait_row 1 "ENTRY:          4"
e2e_send F10
e2e_wait_row 25 "INDEX [ OFF ]"

# Item 4: the utilities, with the indexes missing.
e2e_type "4"
e2e_wait_row 1 "CATALOG UTILITIES"
e2e_wait_row 7 "1 TYPE           VELMXX01.NDX    MISSING"
e2e_expect_row 10 "   INDEX FEATURE: OFF"
e2e_type "1"
e2e_wait_text "TURN IT ON NOW? (Y/N)"
e2e_row_has 7 "3 KEYS" || e2e_fail "index 1 should hold 3 keys"
e2e_row_has 8 "0 KEYS" || e2e_fail "index 2 should hold no key"
e2e_type "y"
e2e_wait_text "THE INDEX FEATURE IS ON."
e2e_type " "
e2e_wait_row 10 "INDEX FEATURE: ON"
e2e_expect_row 7 "   1 TYPE           VELMXX01.NDX    3 KEYS"
[ -f "$E2E_WORK/VELMXX01.NDX" ] && [ -f "$E2E_WORK/VELMXX03.NDX" ] || e2e_fail "no index files"

# Esc: back in velm, the index on.
e2e_send Escape
e2e_wait_row 25 "INDEX [ ON  ]"

# F6 through the TYPE index: entries 1 and 3, then the end.
e2e_type "3"
e2e_wait_row 15 "TO SEARCH FOR"
e2e_type "BELL"
e2e_send F6
e2e_wait_row 25 "F1 - SEARCH AGAIN"
e2e_wait_row 1 "ENTRY:          1"
e2e_send F1
e2e_wait_row 1 "ENTRY:          3"
e2e_send F1
e2e_wait_row 20 "NO OTHER MATCHES IN INDEX."
e2e_send Escape
e2e_wait_row 18 "NO OTHER MATCHES FOUND"
e2e_type "x"
e2e_wait_row 14 "ENTER THE INFORMATION"

# F4 F1: every entry by TYPE: BELL 1, BELL 3, PLATE 2.
e2e_send F4
e2e_wait_row 21 "F1 - Alphabetically by Title"
e2e_send F1
e2e_wait_row 1 "ENTRY:          1"
e2e_send F1
e2e_wait_row 1 "ENTRY:          3"
e2e_send F1
e2e_wait_row 1 "ENTRY:          2"
e2e_send F1
e2e_wait_row 18 "NO OTHER MATCHES FOUND"
e2e_type "x"
e2e_wait_row 14 "ENTER THE INFORMATION"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"

# Item 4 again: the check finds the catalogue clean.
e2e_type "4"
e2e_wait_row 1 "CATALOG UTILITIES"
e2e_type "3"
e2e_wait_row 1 "CHECK REPORT  PAGE 1 OF 1"
e2e_wait_text "RESULT: CLEAN."
e2e_send Escape
e2e_wait_row 24 "THE CHECK FOUND NO PROBLEMS."
grep -q "^RESULT: CLEAN" "$E2E_WORK/CHECK.TXT" || e2e_fail "CHECK.TXT does not say clean"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0

# The flags on the same folder: the check is clean, the switch goes off.
utility=$(dirname "$(realpath "$1")")/velm-utility
(cd "$E2E_WORK" && "$utility" --check) >"$E2E_DIR/out" || e2e_fail "--check: $(cat "$E2E_DIR/out")"
grep -q "check of VELM: clean" "$E2E_DIR/out" || e2e_fail "--check said: $(cat "$E2E_DIR/out")"
(cd "$E2E_WORK" && "$utility" --index off) | grep -q "index feature off" || e2e_fail "--index off"
e2e_pass
