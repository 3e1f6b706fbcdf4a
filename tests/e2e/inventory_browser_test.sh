#!/usr/bin/env bash
# The HTML inventory as an insurer opens it: made by velm-utility from an
# imported catalogue with a photo, then opened in a real browser (headless
# Chromium), which takes a screenshot and prints it to PDF on A4. The
# printed pages must be the cover, the summary and one page of items, each
# saying "page n of 3", with the totals of a sum made here and the photo.
# Skipped where Chromium or poppler-utils are not installed.
# Usage: inventory_browser_test.sh PROGRAM (velm; velm-utility beside it)
source "$(dirname "$0")/harness.sh"

UTILITY="$(cd "$(dirname "$1")" && pwd)/velm-utility"
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || e2e_skip "chromium is not installed (Debian package chromium)"
command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null || e2e_skip "poppler-utils is not installed"

cd "$E2E_WORK" || e2e_fail "no work folder"
cat >items.csv <<'CSV'
TYPE,DESCRIPTION,SOURCE/MFGR,YEAR/PERIOD,NOTE,VALUE,CONDITION,VARIATION,OTHER,VERSION,DATE PURCH,ORIG COST,NOTE-1,NOTE-2,NOTE-3,PURCH. FROM,ADDRESS,CITY/STATE,ZIP,PHONE,MISC,STATUS
BELLS,Brass school bell,Whitechapel,1890s,,"1,250.00",GOOD,,,,1998,120,,,,Harrow Antiques,,,,,,saved
BELLS,Silver table bell,Elkington,1875,,99.95,FAIR,,,,2003,40,,,,,,,,,,saved
DOLLS,Porcelain doll,Armand Marseille,1910,,ABT 300,FAIR,,,,2010,150,,,,,,,,,,saved
PLATES,Willow plate,Spode,1820,,200,GOOD,,,,,75,,,,,,,,,,saved
PLATES,Broken plate,Spode,1820,,900,POOR,,,,,75,,,,,,,,,,deleted
CSV
"$UTILITY" --import items.csv >/dev/null || e2e_fail "the import failed"
# A photo: a page of a PDF inventory, drawn as a JPEG.
"$UTILITY" --inventory first.pdf >/dev/null || e2e_fail "the PDF inventory failed"
pdftoppm -f 1 -l 1 -r 40 -jpeg first.pdf photo || e2e_fail "pdftoppm failed"
"$UTILITY" --attach 1 photo-1.jpg >/dev/null || e2e_fail "the photo was not attached"
"$UTILITY" --inventory inventory.html --paper a4 >out.txt 2>&1 || e2e_fail "the HTML inventory failed: $(cat out.txt)"
[ -f inventory-photos/VELM-1.jpg ] || e2e_fail "no photo beside the page"

# The total of the saved rows' numbers: 1,250.00 + 99.95 + 200 (ABT 300 is no
# number, the broken plate is deleted).
expected='$1,549.95'

browser() {
    local flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
                 --disable-sync --user-data-dir="$E2E_DIR/profile")
    [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
    timeout 90 "$CHROMIUM" "${flags[@]}" "$@" >"$E2E_DIR/chromium.log" 2>&1
}
browser --window-size=1200,1600 --screenshot="$E2E_DIR/shot.png" "file://$E2E_WORK/inventory.html"
[ -s "$E2E_DIR/shot.png" ] || e2e_fail "no screenshot: $(tail -5 "$E2E_DIR/chromium.log")"
browser --no-pdf-header-footer --print-to-pdf="$E2E_DIR/printed.pdf" "file://$E2E_WORK/inventory.html"
[ -s "$E2E_DIR/printed.pdf" ] || e2e_fail "no PDF printed: $(tail -5 "$E2E_DIR/chromium.log")"

pages=$(pdfinfo "$E2E_DIR/printed.pdf" | awk '/^Pages:/ { print $2 }')
[ "$pages" = 3 ] || e2e_fail "the printed inventory has $pages pages, not 3 (cover, summary, items)"
pdfinfo "$E2E_DIR/printed.pdf" | grep -q "(A4)" || e2e_fail "not A4: $(pdfinfo "$E2E_DIR/printed.pdf" | grep 'Page size')"
for k in 1 2 3; do
    pdftotext -f "$k" -l "$k" "$E2E_DIR/printed.pdf" - | grep -q "page $k of 3" || e2e_fail "page $k does not say \"page $k of 3\""
done
text=$(pdftotext "$E2E_DIR/printed.pdf" -)
count=$(grep -oF "$expected" <<<"$text" | wc -l)
[ "$count" -ge 3 ] || e2e_fail "the total $expected is there $count times, not on the cover, the summary and the grand total"
pdftotext -f 1 -l 1 "$E2E_DIR/printed.pdf" - | grep -qF "$expected" || e2e_fail "the cover has no total $expected"
for item in "Brass school bell" "Silver table bell" "Porcelain doll" "Willow plate" "Harrow Antiques"; do
    grep -qF "$item" <<<"$text" || e2e_fail "the printed inventory lacks \"$item\""
done
grep -qF "Broken plate" <<<"$text" && e2e_fail "the deleted entry is printed"
images=$(pdfimages -list "$E2E_DIR/printed.pdf" | awk 'NR > 2' | wc -l)
[ "$images" -ge 1 ] || e2e_fail "the printed inventory has no photo"
[ -n "${E2E_KEEP:-}" ] && cp "$E2E_DIR/shot.png" "$E2E_DIR/printed.pdf" "$E2E_KEEP"
e2e_pass
