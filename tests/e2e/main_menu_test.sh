#!/usr/bin/env bash
# The real program in a real terminal: it starts in an empty folder with the
# main menu, moves through it, switches the level, exits with F10 (or Alt+0,
# for terminals that keep F10 for themselves), says when the window is too
# small, and ends cleanly on SIGTERM.
# Usage: main_menu_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

bar="▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓  FOR MEMORABILIA COLLECTIONS  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓"

e2e_start "$1"
e2e_wait_row 1 "$bar"
e2e_expect_row 5 "                            <1> Make New Entries"
e2e_expect_row 13 "                            <5> File Name [ VELM       ]"
e2e_expect_row 15 "                            <6> Level [ COLLECTOR    ]"
e2e_row_has 25 "INDEX [ OFF ]" || e2e_fail "no index state on row 25"
[ -f "$E2E_WORK/VELM.BMS" ] && [ -f "$E2E_WORK/VELM.DAT" ] && [ -f "$E2E_WORK/VELM.PTO" ] || e2e_fail "catalogue files not made"

# Up from item 1 selects item 6; Enter starts it: the level screen.
e2e_send Up Enter
e2e_wait_row 5 "Current version is:   COLLECTOR"
e2e_send F3
e2e_wait_row 15 "<6> Level [ ADVANCED     ]"
[ -f "$E2E_WORK/VELM.DA2" ] || e2e_fail "no advanced file after the level change"

e2e_send F10
e2e_wait_exit 0
e2e_wait_output "F O R   M E M O R A B I L I A   C O L L E C T I O N S   Finished"
e2e_quit

# A second session on the same folder keeps the level; a small window says so.
e2e_start "$1"
e2e_wait_row 15 "<6> Level [ ADVANCED     ]"
e2e_resize 60 20
e2e_wait_row 1 "This window is too small."
e2e_resize 80 25
e2e_wait_row 1 "$bar"
e2e_send M-0
e2e_wait_exit 0
e2e_quit

# SIGTERM: the files are closed and the terminal given back.
e2e_start "$1"
e2e_wait_row 1 "$bar"
kill -TERM "$(e2e_pid)"
e2e_wait_exit 143

e2e_pass
