#!/usr/bin/env bash
# Searching in a real terminal: two entries made, a search shows the one that
# matches on the form and ends with the total; a search to the report file
# writes it as UTF-8 text.
# Usage: search_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

e2e_start "$1"
e2e_new_entries
e2e_type "BELL"
for i in 1 2 3 4 5; do e2e_send Enter; done
e2e_type "12.50"
e2e_send F5
e2e_wait_row 1 "ENTRY:          2"
e2e_save_entry PLATE 3
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"

# On the form: the match, then the end with its total.
e2e_type "3"
e2e_wait_row 1 "PRINT / SEARCH SCREEN"
e2e_wait_row 15 "TO SEARCH FOR"
e2e_type "BELL"
e2e_send F6
e2e_wait_row 25 "F1 - SEARCH AGAIN"
e2e_expect_row 1 "$(printf '▓%.0s' $(seq 17)) PRINT / SEARCH SCREEN $(printf '▓%.0s' $(seq 19)) ENTRY:          1"
e2e_send F1
e2e_wait_row 18 "NO OTHER MATCHES FOUND"
e2e_wait_row 19 "TOTAL VALUE: \$      12.50"
e2e_type "x"
e2e_wait_row 14 "ENTER THE INFORMATION"

# DISK: the report file.
# (each F2 drops a key typed ahead, so one at a time)
for word in CONTINUOUS SINGLE DISK; do
    e2e_send F2
    e2e_wait_row 25 "F2 - $word"
done
e2e_type "BELL"
e2e_send F6
e2e_wait_row 11 "use for this report:"
e2e_type "REP"
e2e_send Enter
e2e_wait_row 18 "NO OTHER MATCHES FOUND"
e2e_type "x"
e2e_wait_row 14 "ENTER THE INFORMATION"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0

[ -f "$E2E_WORK/REP.DOC" ] || e2e_fail "no REP.DOC"
grep -q "^            TYPE: BELL$" "$E2E_WORK/REP.DOC" || e2e_fail "the criteria header"
grep -q "^       TYPE: BELL " "$E2E_WORK/REP.DOC" || e2e_fail "the entry"
[ "$(tail -n 1 "$E2E_WORK/REP.DOC")" = "TOTAL VALUE: \$      12.50" ] || e2e_fail "the total: $(tail -n 1 "$E2E_WORK/REP.DOC")"
grep -q $'\r' "$E2E_WORK/REP.DOC" && e2e_fail "CR in the report"
e2e_pass
