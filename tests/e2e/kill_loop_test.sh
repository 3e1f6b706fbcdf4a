#!/usr/bin/env bash
# Real kills (-9) of real processes in the middle of their changes, taking
# turns: velm-utility importing a spreadsheet of 100 rows, and velm saving
# new entries as fast as the keys come, each killed after a random wait.
# After each kill velm-utility --check (which first settles what a kill left,
# as either program does when it takes the catalogue) finds no index file
# damaged and no key held twice and no fewer entries in use than before,
# and velm-ndx-check passes every index file.
# Usage: kill_loop_test.sh PROGRAM [KILLS]  (velm; velm-utility and
# velm-ndx-check beside it; KILLS, default 10, half imports, half saves)
source "$(dirname "$0")/harness.sh"

program=$(realpath "$1")
kills=${2:-10}
bin=$(dirname "$program")
utility="$bin/velm-utility"
ndx_check="$bin/velm-ndx-check"
cd "$E2E_WORK" || e2e_fail "no work folder"

rows="$E2E_DIR/rows.csv"
{
    printf '"TYPE","DESCRIPTION","SOURCE/MFGR","STATUS"\r\n'
    for i in $(seq 100); do printf '"ITEM %d","NUMBER %d","MAKER %d","saved"\r\n' $((i * 37 % 101)) "$i" $((i % 7)); done
} >"$rows"
printf '"TYPE","DESCRIPTION","SOURCE/MFGR"\r\n"BELL","BRASS","ACME"\r\n' >"$E2E_DIR/seed.csv"
"$utility" --import "$E2E_DIR/seed.csv" >/dev/null 2>&1 || e2e_fail "the first import failed"
"$utility" --rebuild >/dev/null 2>&1 || e2e_fail "the rebuild failed"
"$utility" --index on >/dev/null 2>&1 || e2e_fail "the index could not be switched on"

broken=0
twice=0
lost=0
in_use=0
# Settles and checks the catalogue after a kill; counts what is wrong.
check_after_kill() {
    "$utility" --check >"$E2E_DIR/check.out" 2>&1
    case $? in 0 | 1) ;; *) e2e_fail "the check after kill $1 did not run: $(cat "$E2E_DIR/check.out")" ;; esac
    if grep -q "THE FILE IS DAMAGED" CHECK.TXT; then
        broken=$((broken + 1))
        echo "kill $1: an index file is damaged" >&2
        grep -B2 "DAMAGED" CHECK.TXT >&2
    fi
    if grep -q "HELD TWICE" CHECK.TXT; then
        twice=$((twice + 1))
        echo "kill $1: a key is held twice" >&2
    fi
    # Entries only come: what a kill cut off was never there, and nothing
    # there before goes.
    now=$(sed -n 's/.*ENTRIES: \([0-9,]*\) IN USE.*/\1/p' CHECK.TXT | head -n 1 | tr -d ,)
    [ -n "$now" ] || e2e_fail "the check after kill $1 gives no count of entries"
    if [ "$now" -lt "$in_use" ]; then
        lost=$((lost + 1))
        echo "kill $1: $in_use entries in use before, $now after" >&2
    fi
    in_use=$now
    for f in VELMXX0?.NDX; do
        "$ndx_check" -q "$f" >/dev/null || { broken=$((broken + 1)); echo "kill $1: velm-ndx-check fails $f" >&2; }
    done
    rm -rf BACKUP
}

# A wait of 0 to MAX milliseconds, as sleep takes it.
random_wait() { printf '0.%03d' $((RANDOM % $1)); }

saves=""
for i in $(seq 30); do saves="$saves K$((RANDOM % 1000))"; done

for kill in $(seq "$kills"); do
    if [ $((kill % 2)) = 1 ]; then
        "$utility" --import "$rows" >/dev/null 2>&1 &
        pid=$!
        sleep "$(random_wait 400)"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    else
        e2e_start "$program"
        e2e_new_entries
        # TYPE, Enter to DESCRIPTION, then F5: thirty saves queued at once.
        for word in $saves; do
            e2e_type "$word"
            e2e_send Enter
            e2e_type "D$word"
            e2e_send F5
        done
        sleep "$(random_wait 300)"
        kill -KILL "$(e2e_pid)"
        e2e_wait_exit 137
    fi
    check_after_kill "$kill"
done

[ "$broken" = 0 ] && [ "$twice" = 0 ] && [ "$lost" = 0 ] ||
    e2e_fail "after $kills kills: $broken damaged index files, $twice catalogues with a key held twice, $lost with entries lost"
echo "$kills kills: 0 damaged index files, 0 keys held twice, no entry lost ($in_use entries in use)"
e2e_pass
