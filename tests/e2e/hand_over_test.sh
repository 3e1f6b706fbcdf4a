#!/usr/bin/env bash
# Menu item 4 in a real terminal, where a folder of catalogue files holds a
# program named UTILITY: the installed velm-utility beside velm runs, never
# the folder's program; without an installed one, the folder's program runs
# only once no one else can change it, and where none may run the screen
# says so and the catalogue stays.
# Usage: hand_over_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

# The folder's UTILITY leaves a mark when it runs.
printf '#!/bin/sh\necho ran > "%s/RAN"\n' "$E2E_DIR" >"$E2E_WORK/UTILITY"
chmod 0777 "$E2E_WORK/UTILITY"

# velm alone in a folder, and a PATH without velm-utility.
mkdir -p "$E2E_DIR/alone" "$E2E_DIR/empty"
cp "$(realpath "$1")" "$E2E_DIR/alone/velm"
e2e_start /usr/bin/env PATH="$E2E_DIR/empty" "$E2E_DIR/alone/velm"
e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
e2e_type "4"
e2e_wait_row 22 "UTILITY IN THIS FOLDER IS NOT RUN: OTHER USERS CAN CHANGE IT."
e2e_row_has 21 "THE CATALOG UTILITIES CAN NOT BE STARTED:" || e2e_fail "no reason given"
[ -e "$E2E_DIR/RAN" ] && e2e_fail "the folder's UTILITY ran"
e2e_type " "
e2e_wait_row 19 "Select a function:"
e2e_expect_row 13 "                            <5> File Name [ VELM       ]"

# Made the user's own and closed to others, it runs.
chmod 0755 "$E2E_WORK/UTILITY"
e2e_type "4"
e2e_wait_until "the folder's UTILITY to run" test -e "$E2E_DIR/RAN"
e2e_wait_exit 0
e2e_quit
rm -f "$E2E_DIR/RAN"

# velm-utility beside velm comes first, whatever the folder holds.
e2e_start "$1"
e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
e2e_type "4"
e2e_wait_row 1 "CATALOG UTILITIES"
[ -e "$E2E_DIR/RAN" ] && e2e_fail "the folder's UTILITY ran"
e2e_send Escape
e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
e2e_send F10
e2e_wait_exit 0

e2e_pass
