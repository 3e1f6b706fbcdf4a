#!/usr/bin/env bash
# Jobs that only read beside an open velm window: with velm on the form,
# --export, --backup and --check run, --rebuild is refused with status 4 and
# the in-use notice's words. An export stopped (SIGSTOP) while it reads
# holds a save in velm back; killed with -9, it holds nothing back any more
# and the save goes through.
# Usage: utility_readers_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

utility=$(dirname "$(realpath "$1")")/velm-utility

# 100,000 entries of TYPE BELL (an export long enough to be caught while it
# reads), their count set by the rebuild.
(cd "$E2E_WORK" && python3 - <<'PY'
record = bytearray(236)
record[174:178] = b"BELL"
record[234:236] = (2).to_bytes(2, "little")
with open("VELM.DAT", "wb") as f:
    f.write(bytes(record) * 100000)
PY
)
(cd "$E2E_WORK" && "$utility" --rebuild >/dev/null) || e2e_fail "the rebuild"

e2e_start "$1"
e2e_new_entries
e2e_wait_row 1 "ENTRY:    100,001"

run() { (cd "$E2E_WORK" && "$utility" "$@") >"$E2E_DIR/out" 2>"$E2E_DIR/err"; }
run --export OUT.CSV || e2e_fail "--export beside velm: $(cat "$E2E_DIR/err")"
grep -q "100,000 entries of VELM written to OUT.CSV" "$E2E_DIR/out" || e2e_fail "--export said: $(cat "$E2E_DIR/out")"
run --backup || e2e_fail "--backup beside velm: $(cat "$E2E_DIR/err")"
run --check
[ $? -le 1 ] || e2e_fail "--check beside velm: $(cat "$E2E_DIR/err")"
run --rebuild
[ $? = 4 ] || e2e_fail "--rebuild beside velm was not refused: $(cat "$E2E_DIR/out" "$E2E_DIR/err")"
grep -q "is open in another window; nothing done" "$E2E_DIR/err" || e2e_fail "--rebuild said: $(cat "$E2E_DIR/err")"

# An export stopped while it reads: velm's save waits for it.
(cd "$E2E_WORK" && exec "$utility" --export SLOW.CSV) >/dev/null 2>&1 &
reader=$!
deadline=$((SECONDS + E2E_TIMEOUT))
until ls -A "$E2E_WORK" | grep -q '^\.SLOW\.CSV\..*\.new$'; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "the export did not start"
    sleep 0.01
done
kill -STOP "$reader"
e2e_type "PLATE"
e2e_send F5
sleep 1
e2e_row_has 1 "ENTRY:    100,001" || e2e_fail "velm saved while the export read"
kill -KILL "$reader"
wait "$reader" 2>/dev/null
e2e_wait_row 1 "ENTRY:    100,002"
ls -A "$E2E_WORK" | grep -q '^SLOW\.CSV$' && e2e_fail "the killed export left SLOW.CSV"
e2e_send F10
e2e_wait_row 5 "<1> Make New Entries"
e2e_send F10
e2e_wait_exit 0
[ "$(dd if="$E2E_WORK/VELM.DAT" bs=1 skip=$((100000 * 236 + 174)) count=5 status=none)" = PLATE ] || e2e_fail "entry 100001"
e2e_pass
