#!/usr/bin/env bash
# A terminal type that cannot place the cursor (TERM=dumb) is refused at
# once with one line on stderr that says what to use, exit status 1, and
# nothing made or changed in the folder.
# Usage: terminal_type_test.sh PROGRAM
source "$(dirname "$0")/harness.sh"

program=$(realpath "$1")
e2e_start "$(command -v env)" TERM=dumb "$program"
e2e_wait_exit 1
# The line as it stood, before the terminal wrapped it.
said=$(e2e_tmux capture-pane -p -J -S - -t "$E2E_PANE")
case "$said" in
    *"velm: the terminal type TERM=dumb cannot place the cursor"*"TERM such as xterm-256color"*) ;;
    *) e2e_fail "no refusal naming TERM=dumb and xterm-256color" ;;
esac
[ -z "$(ls -A "$E2E_WORK")" ] || e2e_fail "files were made: $(ls -A "$E2E_WORK")"

# The same without a terminal at all: the message is the one line on stderr.
(cd "$E2E_WORK" && TERM=dumb "$program" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err")
status=$?
[ "$status" = 1 ] || e2e_fail "exit status $status"
[ "$(wc -l <"$E2E_DIR/err")" = 1 ] || e2e_fail "stderr is not one line: $(cat "$E2E_DIR/err")"
grep -q "TERM=dumb" "$E2E_DIR/err" || e2e_fail "stderr does not name TERM=dumb"
[ ! -s "$E2E_DIR/out" ] || e2e_fail "something on stdout"
[ -z "$(ls -A "$E2E_WORK")" ] || e2e_fail "files were made: $(ls -A "$E2E_WORK")"
e2e_pass
