#!/usr/bin/env bash
# NO_COLOR in a real terminal: the colours chosen with F1 (bright white on
# blue) are not drawn while NO_COLOR is set, the function-key line and the
# chosen menu item keep their reverse video, and the settings keep the
# colours, which come back without NO_COLOR.
# Usage: no_color_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

blue_on_screen() { case "$(e2e_capture -e)" in *44m*) return 0 ;; esac; return 1; }

e2e_start "$1"
e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
e2e_send F1
e2e_wait_until "the blue background" blue_on_screen
e2e_send F10
e2e_wait_exit 0
e2e_quit
cp "$E2E_WORK/VELM.BMS" "$E2E_DIR/colours.BMS"

e2e_start /usr/bin/env NO_COLOR=1 "$1"
e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
e2e_wait_row 19 "Select a function:"
screen=$(e2e_capture -e)
case "$screen" in *44m*|*34m*|*38\;5\;*|*48\;5\;*) e2e_fail "colours drawn with NO_COLOR set" ;; esac
case "$(e2e_capture -e | sed -n 25p)" in *7m*) ;; *) e2e_fail "the function-key line lost its reverse video" ;; esac
case "$(e2e_capture -e | sed -n 5p)" in *7m*) ;; *) e2e_fail "the chosen menu item lost its reverse video" ;; esac
e2e_send F10
e2e_wait_exit 0
e2e_quit
cmp -s "$E2E_WORK/VELM.BMS" "$E2E_DIR/colours.BMS" || e2e_fail "the settings changed under NO_COLOR"

e2e_start "$1"
e2e_wait_until "the blue background again" blue_on_screen
e2e_send F10
e2e_wait_exit 0

e2e_pass
