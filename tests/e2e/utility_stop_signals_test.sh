#!/usr/bin/env bash
# Ctrl+C (SIGINT) and SIGTERM stop a script job at once, even when the shell
# that started it ignores SIGINT (as a shell does for a job it starts in the
# background): the job ends with status 5, an older export is as it was and
# no temporary file is left; the catalogue's lock goes with the process.
# Usage: utility_stop_signals_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

utility=$(dirname "$(realpath "$1")")/velm-utility
cd "$E2E_WORK" || e2e_fail "no work folder"

# 200,000 entries of TYPE BELL: an export long enough to be caught midway.
python3 - <<'PY'
record = bytearray(236)
record[174:178] = b"BELL"
record[234:236] = (2).to_bytes(2, "little")
with open("VELM.DAT", "wb") as f:
    f.write(bytes(record) * 200000)
PY
printf 'an older export\n' >OUT.CSV

for signal in INT TERM; do
    (trap '' INT QUIT; exec "$utility" --export OUT.CSV) >out 2>err &
    job=$!
    deadline=$((SECONDS + E2E_TIMEOUT))
    until ls -A | grep -q '^\.OUT\.CSV\..*\.new$'; do
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "no temporary export file appeared ($signal)"
        kill -0 "$job" 2>/dev/null || e2e_fail "the export ended before it was stopped ($signal): $(cat out err)"
        sleep 0.01
    done
    kill -"$signal" "$job"
    wait "$job"
    status=$?
    [ "$status" = 5 ] || e2e_fail "stopped by SIG$signal, the export ended with $status: $(cat err)"
    grep -q "stopped; nothing half-written" err || e2e_fail "said: $(cat err)"
    [ "$(cat OUT.CSV)" = "an older export" ] || e2e_fail "the older export is now: $(head -c 100 OUT.CSV)"
    ! ls -A | grep -q '\.new$' || e2e_fail "a temporary file is left: $(ls -A)"
done
"$utility" --index off >/dev/null || e2e_fail "the lock outlived the stopped job"
e2e_pass
