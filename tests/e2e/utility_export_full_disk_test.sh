#!/usr/bin/env bash
# A real full disk under an export: the catalogue and an older export on a
# 64 KiB tmpfs, the rest of the disk filled. The export fails with the
# disk-full error, the older export is as it was and nothing is left beside
# it; once space is freed the export replaces it whole. Needs root (to
# mount); skipped otherwise.
# Usage: utility_export_full_disk_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

e2e_small_disk 64k
utility=$(dirname "$(realpath "$1")")/velm-utility
cd "$E2E_WORK" || e2e_fail "no work folder"

{
    printf 'TYPE,DESCRIPTION\n'
    for i in $(seq 30); do printf 'BELL,"Bell number %d with a long description to fill the line"\n' "$i"; done
} >IN.CSV
"$utility" --import IN.CSV >/dev/null || e2e_fail "the import did not make the catalogue"
rm -rf IN.CSV BACKUP
printf 'an older export\n' >OUT.CSV

dd if=/dev/zero of=FILLER bs=4096 status=none 2>/dev/null
"$utility" --export OUT.CSV >"$E2E_DIR/out" 2>"$E2E_DIR/err"
status=$?
rm -f FILLER
[ "$status" = 3 ] || e2e_fail "the export on a full disk ended with $status: $(cat "$E2E_DIR/out" "$E2E_DIR/err")"
grep -q "error 61 (disk full)" "$E2E_DIR/err" || e2e_fail "said: $(cat "$E2E_DIR/err")"
[ "$(cat OUT.CSV)" = "an older export" ] || e2e_fail "the older export is now: $(head -c 200 OUT.CSV)"
[ -z "$(ls -A | grep -v -x -e OUT.CSV -e 'VELM\..*')" ] || e2e_fail "left behind: $(ls -A)"

"$utility" --export OUT.CSV >/dev/null || e2e_fail "the export with space again"
[ "$(wc -l <OUT.CSV)" = 31 ] || e2e_fail "the export has $(wc -l <OUT.CSV) lines"
e2e_pass
