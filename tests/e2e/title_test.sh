#!/usr/bin/env bash
# The program shows its title line at start and F10 (or Alt+0, for
# terminals that keep F10 for themselves) ends it cleanly; a window too
# small for 80x25 says so until it is large enough again.
# Usage: title_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

title=" - FOR MEMORABILIA COLLECTIONS - BELLS, PLATES, DOLLS, ECT."

e2e_start "$1"
e2e_wait_row 1 "$title"
e2e_expect_row 1 "$title"
e2e_type "x"            # an ordinary key changes nothing
e2e_send Up
e2e_expect_row 1 "$title"
e2e_send F10
e2e_wait_exit 0
e2e_expect_row 1 ""     # the terminal's own screen is back
e2e_quit

e2e_start "$1"
e2e_wait_row 1 "$title"
e2e_resize 60 20
e2e_wait_row 1 "This window is too small."
e2e_expect_row 3 "it has 60 columns and 20 rows."
e2e_resize 80 25
e2e_wait_row 1 "$title"
e2e_send M-0
e2e_wait_exit 0

e2e_pass
