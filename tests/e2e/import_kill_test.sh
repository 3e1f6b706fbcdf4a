#!/usr/bin/env bash
# Real kills of the real program during large imports: velm-utility
# --import of 20,000 rows (two batches) into a catalogue with the index feature on (so the
# indexes are built afresh after the rows), killed with SIGKILL at a random
# moment, again and again (E2E_KILLS times, default 6). After each kill:
#   - velm-utility --check finds no index file broken and no key held twice;
#   - nothing saved is lost: the entries there are the catalogue's own, then
#     the spreadsheet's first rows, each whole (the export gives them back);
#   - the rebuild mends whatever the kill left (keys missing, the index
#     feature off, the count behind), and the check is then clean.
# Usage: import_kill_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

utility="$(dirname "$(realpath "$1")")/velm-utility"
kills=${E2E_KILLS:-6}
rows="$E2E_DIR/rows.csv"
printf '"TYPE","DESCRIPTION","SOURCE/MFGR","YEAR/PERIOD","NOTE","VALUE","STATUS"\r\n' >"$rows"
awk 'BEGIN { for (i = 1; i <= 20000; i++)
    printf "\"ITEM %d\",\"NUMBER %d, THE %dTH\",\"MAKER %d\",\"19%02d\",\"\",%d.50,\"%s\"\r\n",
        i, i, i, i % 97, i % 100, i, (i % 7 == 0 ? "deleted" : "saved") }' >>"$rows"

# The catalogue before: three entries, indexed, the index feature on.
base="$E2E_DIR/base"
mkdir -p "$base"
printf 'TYPE,DESCRIPTION\nBELL,SILVER BELL\nPLATE,\nCUP,TEA CUP\n' >"$base/first.csv"
(cd "$base" && "$utility" --import first.csv && "$utility" --rebuild && "$utility" --index on) >/dev/null 2>&1 ||
    e2e_fail "the catalogue before could not be made"
rm "$base/first.csv"
rm -rf "$base/BACKUP"

# What a whole import leaves, for the entries a killed one must hold: the
# export of every entry, and how long the import takes.
whole="$E2E_DIR/whole"
cp -a "$base" "$whole"
start=$(date +%s%N)
(cd "$whole" && "$utility" --import "$rows") >/dev/null 2>&1 || e2e_fail "the whole import failed"
took=$((($(date +%s%N) - start) / 1000000))
(cd "$whole" && "$utility" --export "$E2E_DIR/whole.csv" --all) >/dev/null 2>&1 || e2e_fail "the export failed"

for k in $(seq "$kills"); do
    work="$E2E_DIR/kill$k"
    cp -a "$base" "$work"
    cd "$work" || e2e_fail "no folder $work"
    "$utility" --import "$rows" >/dev/null 2>&1 &
    pid=$!
    # Anywhere from the end of the preview (which writes nothing) to past
    # the end, and now and then before.
    delay=$(awk -v r="$RANDOM" -v t="$took" 'BEGIN { printf "%.3f", (0.2 + r / 32767 * 0.9) * t / 1000 }')
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    "$utility" --check >/dev/null 2>&1
    [ -f CHECK.TXT ] || e2e_fail "kill $k: no check report"
    if grep -q -e "DAMAGED" -e "HELD TWICE" CHECK.TXT; then
        e2e_fail "kill $k: $(grep -e "DAMAGED" -e "HELD TWICE" CHECK.TXT | head -3)"
    fi
    "$utility" --export "$E2E_DIR/back.csv" --all >/dev/null 2>&1 || e2e_fail "kill $k: the export failed"
    lines=$(wc -l <"$E2E_DIR/back.csv")
    head -n "$lines" "$E2E_DIR/whole.csv" | cmp -s - "$E2E_DIR/back.csv" ||
        e2e_fail "kill $k: the entries there are not the catalogue's and the first rows, whole"
    "$utility" --rebuild >/dev/null 2>&1 || e2e_fail "kill $k: the rebuild failed"
    said=$("$utility" --check 2>&1) || e2e_fail "kill $k: after the rebuild, the check exited $?: $said $(cat CHECK.TXT)"
    echo "kill $k after ${delay} s: $((lines - 4)) of the rows there"
    cd "$E2E_DIR" && rm -rf "$work"
done
echo "$kills kills during imports: no index file broken, no key held twice, nothing saved lost"
e2e_pass
