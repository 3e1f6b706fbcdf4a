#!/usr/bin/env bash
# A real full disk during an import: the catalogue on a 6 MiB tmpfs, a
# spreadsheet of 40,000 rows that cannot all fit (the import writes them in
# batches of 16,384 entries, 3.9 MB each). velm-utility --import stops with
# the disk-full error; every entry it wrote is whole, linked and counted: the
# export gives the spreadsheet's first rows back unchanged (the first batch),
# and the check (once a little space is freed) finds the catalogue clean.
# Needs root (to mount); skipped otherwise.
# Usage: import_full_disk_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

e2e_small_disk 6m

utility="$(dirname "$(realpath "$1")")/velm-utility"
rows="$E2E_DIR/rows.csv"
printf '"ENTRY","TYPE","DESCRIPTION","SOURCE/MFGR","YEAR/PERIOD","NOTE","VALUE","STATUS"\r\n' >"$rows"
awk 'BEGIN { for (i = 1; i <= 40000; i++)
    printf "%d,\"ITEM %d\",\"NUMBER %d, THE %dTH\",\"MAKER\",\"19%02d\",\"\",%d.50,\"%s\"\r\n",
        i, i, i, i, i % 100, i, (i % 7 == 0 ? "deleted" : "saved") }' >>"$rows"

cd "$E2E_WORK" || e2e_fail "no work folder"
head -c 8192 /dev/zero >RESERVE
"$utility" --import "$rows" --map "ENTRY=" >"$E2E_DIR/out" 2>"$E2E_DIR/err"
status=$?
[ "$status" = 3 ] || e2e_fail "the import ended with $status: $(cat "$E2E_DIR/out" "$E2E_DIR/err")"
grep -q "error 61 (disk full)" "$E2E_DIR/err" || e2e_fail "no disk-full message: $(cat "$E2E_DIR/err")"

# What is there is the spreadsheet's first rows, whole.
"$utility" --export "$E2E_DIR/back.csv" --all >/dev/null 2>&1 || e2e_fail "the export failed"
saved=$(($(wc -l <"$E2E_DIR/back.csv") - 1))
[ "$saved" = 16384 ] || e2e_fail "$saved entries saved"
head -n $((saved + 1)) "$rows" | cmp -s - "$E2E_DIR/back.csv" || e2e_fail "the entries saved are not the first $saved rows"

rm RESERVE
"$utility" --check >"$E2E_DIR/check" 2>&1 || e2e_fail "the check: $(cat "$E2E_DIR/check")"
grep -q ": clean" "$E2E_DIR/check" || e2e_fail "the check: $(cat "$E2E_DIR/check")"
echo "PASS: $saved entries whole after a full disk"
exit 0
