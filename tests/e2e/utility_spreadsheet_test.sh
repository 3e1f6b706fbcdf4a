#!/usr/bin/env bash
# The utilities' second part as a user meets it in a terminal: entries made
# in velm (one typed with an accent), item 4, then the export (the file name
# offered, Enter), a backup, and the import of a spreadsheet typed by name,
# through its preview; back in velm the imported entry is there to edit.
# Usage: utility_spreadsheet_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

e2e_start "$1"
e2e_new_entries
e2e_type "BELL"
e2e_send Enter
e2e_type "Café bell, brass"
e2e_send F5
e2e_wait_row 1 "ENTRY:          2"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"

e2e_type "4"
e2e_wait_row 1 "CATALOG UTILITIES"
e2e_type "4"
e2e_wait_text "FILE NAME (ENTER FOR VELM.CSV):"
e2e_send Enter
e2e_wait_text "THE DELETED ENTRIES TOO? (Y/N)"
e2e_type "n"
e2e_wait_text "1 ENTRY WRITTEN TO VELM.CSV"
printf '"TYPE","DESCRIPTION","SOURCE/MFGR","YEAR/PERIOD","NOTE","VALUE","STATUS"\r\n"BELL","Café bell, brass","","","","","saved"\r\n' |
    cmp -s - "$E2E_WORK/VELM.CSV" || e2e_fail "VELM.CSV: $(cat "$E2E_WORK/VELM.CSV")"
e2e_send Enter

e2e_type "6"
e2e_wait_text "THE CATALOG IS BACKED UP IN BACKUP/VELM-"
ls "$E2E_WORK"/BACKUP/VELM-*/BACKUP.LST >/dev/null 2>&1 || e2e_fail "no whole backup"
e2e_send Enter

printf 'type,description,value\nPLATE,"Dinner plate, blue",12.50\n' >"$E2E_WORK/plates.csv"
e2e_type "5"
e2e_wait_text "FILE NAME (ENTER FOR VELM.CSV):"
e2e_type "plates.csv"
e2e_send Enter
e2e_wait_row 1 "IMPORT FROM A SPREADSHEET: PREVIEW"
e2e_wait_text "FILE plates.csv: 1 ROW, TO BE ENTRY 2."
e2e_type "y"
e2e_wait_text "1 ENTRY IMPORTED AS ENTRY 2."
e2e_send Enter
e2e_wait_row 3 "ENTRIES: 2"

# Back in velm: entry 2 is the plate.
e2e_send Escape
e2e_wait_row 5 "<1> Make New Entries"
e2e_type "2"
e2e_wait_text "ENTRY NUMBER"
e2e_type "2"
e2e_send Enter
e2e_wait_row 6 "DESCRIPTION ◄Dinner plate, blue"
e2e_wait_row 14 'VALUE ◄$12.50'
e2e_pass
