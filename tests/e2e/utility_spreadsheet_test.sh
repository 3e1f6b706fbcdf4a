#!/usr/bin/env bash
# The utilities' spreadsheet functions as a user meets them in a terminal:
# two entries made in velm (one typed with an accent), item 4, then the
# export (the file name offered, Enter), a backup; the spreadsheet changed
# as a spreadsheet program would (Python's csv module: one VALUE changed, a
# row added), imported through its preview; back in velm the changed entry
# is there under its old number and the new row as a new entry.
# Usage: utility_spreadsheet_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"
command -v python3 >/dev/null || e2e_skip "no python3"

# On the new-entries form: TYPE, DESCRIPTION and VALUE, saved; the form then
# offers entry NEXT.
new_entry() {
    e2e_type "$1"
    e2e_send Enter
    e2e_type "$2"
    for _ in 1 2 3 4; do e2e_send Enter; done
    e2e_type "$3"
    e2e_wait_row 14 "VALUE ◄\$$3"
    e2e_send F5
    e2e_wait_row 1 "$(printf 'ENTRY:%11d' "$4")"
}

e2e_start "$1"
e2e_new_entries
new_entry "BELL" "Café bell, brass" "25" 2
new_entry "VASE" "Blue vase" "900" 3
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"

e2e_type "4"
e2e_wait_row 1 "CATALOG UTILITIES"
e2e_type "4"
e2e_wait_text "FILE NAME (ENTER FOR VELM.CSV):"
e2e_send Enter
e2e_wait_text "THE DELETED ENTRIES TOO? (Y/N)"
e2e_type "n"
e2e_wait_text "2 ENTRIES WRITTEN TO VELM.CSV"
printf '%s\r\n' '"ENTRY","TYPE","DESCRIPTION","SOURCE/MFGR","YEAR/PERIOD","NOTE","VALUE","STATUS"' \
    '1,"BELL","Café bell, brass","","","",25,"saved"' '2,"VASE","Blue vase","","","",900,"saved"' |
    cmp -s - "$E2E_WORK/VELM.CSV" || e2e_fail "VELM.CSV: $(cat "$E2E_WORK/VELM.CSV")"
e2e_send Enter

e2e_type "6"
e2e_wait_text "THE CATALOG IS BACKED UP IN BACKUP/VELM-"
ls "$E2E_WORK"/BACKUP/VELM-*/BACKUP.LST >/dev/null 2>&1 || e2e_fail "no whole backup"
e2e_send Enter

# The spreadsheet as another program saves it back: the vase at 950, and a
# row without an entry number.
python3 - "$E2E_WORK/VELM.CSV" <<'EOF' || e2e_fail "python could not change the spreadsheet"
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
for row in rows[1:]:
    if row[1] == "VASE":
        row[6] = "950"
rows.append(["", "PLATE", "Dinner plate, blue", "", "", "", "12.50", "saved"])
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    csv.writer(f).writerows(rows)
EOF

e2e_type "5"
e2e_wait_text "FILE NAME (ENTER FOR VELM.CSV):"
e2e_send Enter
e2e_wait_row 1 "IMPORT FROM A SPREADSHEET: PREVIEW"
e2e_wait_text "FILE VELM.CSV: 3 ROWS."
e2e_wait_text "NEW: 1 (TO BE ENTRY 3). CHANGED: 1 (VALUE 1). UNCHANGED: 1. REFUSED: 0."
e2e_wait_text "WRITE 1 NEW ENTRY AND THE 1 CHANGED ENTRY, AFTER A BACKUP? (Y/N)"
e2e_type "y"
e2e_wait_text "1 NEW (ENTRY 3), 1 CHANGED (VALUE 1), 1 UNCHANGED, 0 REFUSED."
e2e_send Enter
e2e_wait_row 3 "ENTRIES: 3"

# Back in velm: entry 2 is the vase at its new value, entry 3 the plate.
e2e_send Escape
e2e_wait_row 5 "<1> Make New Entries"
e2e_type "2"
e2e_wait_text "ENTRY NUMBER"
e2e_type "2"
e2e_send Enter
e2e_wait_row 4 "TYPE ◄VASE"
e2e_wait_row 14 'VALUE ◄$950'
e2e_send F2
e2e_wait_row 6 "DESCRIPTION ◄Dinner plate, blue"
e2e_wait_row 14 'VALUE ◄$12.50'
e2e_wait_row 1 "ENTRY:          3"
e2e_pass
