# End-to-end driver: runs the real program in a detached tmux pane of 80x25
# (or E2E_COLS x E2E_ROWS) in a fresh folder, types real keys and reads the
# screen back.
#
#   source "$(dirname "$0")/harness.sh"
#   e2e_start "$1"                      # the program; its working folder is $E2E_WORK
#   E2E_ROWS=24 e2e_start "$1"          # the same in a window of 80x24
#   e2e_wait_row 1 "FOR MEMORABILIA"    # row 1 (counted from 1) contains the text
#   e2e_send F10                        # tmux key names: F1..F12 Escape Enter Tab BSpace
#                                       #   Up Down Left Right PPage NPage IC DC M-0 ...
#   e2e_type "VELM"                     # text typed as it stands
#   e2e_expect_row 3 "exact row text"   # trailing blanks do not count
#   e2e_wait_text "SAVED"               # anywhere on the screen
#   e2e_wait_output "Finished"          # on the screen or scrolled off it
#   e2e_expect_cursor 4 11              # waits for the cursor at that row and column
#   e2e_resize 60 20                    # the terminal's size
#   kill -TERM "$(e2e_pid)"             # the program's process
#   e2e_wait_exit 0                     # the program ends with that status
#   e2e_window second                   # from here on: another window (its own
#   e2e_start "$1"                      #   80x25 terminal on the same folder)
#   e2e_window velm                     # back to the first
#   e2e_small_disk 64k                  # the work folder a tmpfs of 64k (root; else skipped)
#   e2e_pass
#
# Every wait gives up after E2E_TIMEOUT seconds (default 10) and fails the
# test with the screen shown. Each test runs its own tmux server, so tests
# can run side by side; everything is removed on exit.

set -u

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velm-e2e.XXXXXX")
E2E_WORK="$E2E_DIR/work"
E2E_SOCKET="$E2E_DIR/tmux.sock"
mkdir -p "$E2E_WORK"
unset TMUX

# The options are in force before the program starts: a pane that ends at
# once must stay to be read.
E2E_TERM=screen
infocmp tmux-256color >/dev/null 2>&1 && E2E_TERM=tmux-256color
cat >"$E2E_DIR/tmux.conf" <<CONF
set -g remain-on-exit on
set -g default-terminal $E2E_TERM
set -s escape-time 0
set -g status off
CONF

e2e_tmux() { tmux -u -S "$E2E_SOCKET" -f "$E2E_DIR/tmux.conf" "$@"; }

# The window (a tmux session of its own) that the commands below address,
# and the file its program's exit status goes to.
e2e_window() {
    E2E_WINDOW=$1
    E2E_PANE="$1:0.0"
    E2E_STATUS="$E2E_DIR/status.$1"
}
e2e_window velm

e2e_cleanup() {
    e2e_tmux kill-server >/dev/null 2>&1
    rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# Ends the test as skipped (ctest's status 77), saying why.
e2e_skip() {
    echo "SKIP: $*"
    exit 77
}

# Makes the work folder a disk of SIZE (a tmpfs, unmounted at the end): a
# real full disk. Needs root; the test is skipped otherwise.
e2e_small_disk() {
    [ "$(id -u)" = 0 ] || e2e_skip "mounting a tmpfs needs root"
    mount -t tmpfs -o size="$1" velm-e2e "$E2E_WORK" 2>/dev/null || e2e_skip "cannot mount a tmpfs here"
    trap 'umount -l "$E2E_WORK"; e2e_cleanup' EXIT
}

# Starts the program (with any arguments) in the work folder, in the window
# in use (which must not be running yet). A small shell around it writes its
# exit status to a file (tmux may leave the program a zombie for a while and
# not know its status).
e2e_start() {
    local program
    program=$(realpath "$1") || e2e_fail "no program $1"
    shift
    rm -f "$E2E_STATUS"
    e2e_tmux kill-session -t "$E2E_WINDOW" >/dev/null 2>&1
    e2e_tmux new-session -d -s "$E2E_WINDOW" -x "${E2E_COLS:-80}" -y "${E2E_ROWS:-25}" -c "$E2E_WORK" \
        "$(printf '%q ' env LANG=C.UTF-8 LC_ALL=C.UTF-8 "$program" "$@"); echo \$? > $(printf '%q' "$E2E_STATUS")" ||
        e2e_fail "tmux did not start"
}

# From the main menu to the new-entries form.
e2e_new_entries() {
    e2e_wait_row 1 "FOR MEMORABILIA COLLECTIONS"
    e2e_type "1"
    e2e_wait_row 1 "INFORMATION ENTRY SCREEN"
}

# On the new-entries form: types TYPE, saves it with F5 and waits for the
# form to offer entry NEXT.
e2e_save_entry() {
    e2e_type "$1"
    e2e_send F5
    e2e_wait_row 1 "$(printf 'ENTRY:%11d' "$2")"
}

# The program's process id (a child of the pane's shell).
e2e_pid() { pgrep -P "$(e2e_tmux display-message -p -t "$E2E_PANE" '#{pane_pid}')" | head -n 1; }

# Makes the terminal COLS x ROWS.
e2e_resize() { e2e_tmux resize-window -t "$E2E_WINDOW" -x "$1" -y "$2"; }

# Keys by tmux name, one argument each.
e2e_send() { e2e_tmux send-keys -t "$E2E_PANE" "$@"; }

# Text typed character by character as it stands.
e2e_type() { e2e_tmux send-keys -t "$E2E_PANE" -l "$1"; }

# The screen as text, one line a row (add -e for colours and attributes).
e2e_capture() { e2e_tmux capture-pane -p -t "$E2E_PANE" "$@" 2>/dev/null; }

# Row N of the screen, trailing blanks dropped.
e2e_row() { e2e_capture | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }

e2e_fail() {
    echo "FAIL: $*" >&2
    echo "---- screen ----" >&2
    e2e_capture >&2 2>/dev/null
    echo "----------------" >&2
    exit 1
}

# Waits until CONDITION (a shell command) holds; DESCRIPTION for the failure.
e2e_wait_until() {
    local description=$1
    shift
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "timed out waiting for $description"
        sleep 0.05
    done
}

e2e_row_has() { case "$(e2e_row "$1")" in *"$2"*) return 0 ;; esac; return 1; }
e2e_screen_has() { case "$(e2e_capture)" in *"$1"*) return 0 ;; esac; return 1; }

# Waits until row N contains TEXT.
e2e_wait_row() { e2e_wait_until "row $1 to show \"$2\"" e2e_row_has "$1" "$2"; }

# Waits until TEXT is anywhere on the screen.
e2e_wait_text() { e2e_wait_until "\"$1\" on the screen" e2e_screen_has "$1"; }

# Waits until TEXT is on the screen or in the lines scrolled off it (what a
# program left in the shell after it ended).
e2e_history_has() { case "$(e2e_capture -S -)" in *"$1"*) return 0 ;; esac; return 1; }
e2e_wait_output() { e2e_wait_until "\"$1\" in the terminal's output" e2e_history_has "$1"; }

# Row N is exactly TEXT (trailing blanks aside), now.
e2e_expect_row() {
    local got
    got=$(e2e_row "$1")
    [ "$got" = "$2" ] || e2e_fail "row $1 is \"$got\", expected \"$2\""
}

# Waits until the cursor is at ROW, COL (counted from 1).
e2e_cursor_at() {
    local got
    got=$(e2e_tmux display-message -p -t "$E2E_PANE" '#{cursor_y} #{cursor_x}')
    [ "$(( ${got% *} + 1 )) $(( ${got#* } + 1 ))" = "$1 $2" ]
}
e2e_expect_cursor() { e2e_wait_until "the cursor at row $1, column $2" e2e_cursor_at "$1" "$2"; }

e2e_ended() { [ -s "$E2E_STATUS" ]; }

# Waits until the program has ended, and checks its exit status.
e2e_wait_exit() {
    e2e_wait_until "the program to end" e2e_ended
    local status
    status=$(cat "$E2E_STATUS")
    [ "$status" = "$1" ] || e2e_fail "the program ended with status $status, expected $1"
}

# Ends the program still running and the tmux server.
e2e_quit() {
    e2e_tmux kill-server >/dev/null 2>&1
    true
}

e2e_pass() {
    echo "PASS: $(basename "$0")"
    exit 0
}
