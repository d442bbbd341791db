#!/usr/bin/env bash
# The batch converter on .xls workbooks: our own fixtures (every link kind, existing links, protection, the
# record size limit, the format and font limits, strings of every record kind) and every Excel-made reference
# workbook. Each result differs from its input only where links require it (record by record, stream by
# stream), xlrd reads the expected links and unchanged values, and LibreOffice sees each new link.
# usage: xls_end_to_end.sh VELTARO_CONVERT TOOLS_FOLDER REFERENCE_FOLDER
set -euo pipefail
convert=$1 tools=$2 reference=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fixtures" "$work/out" "$work/references" "$work/references-out"

/usr/bin/python3 "$tools/make_xls_fixtures.py" "$work/fixtures" > /dev/null
"$convert" -o "$work/out" "$work"/fixtures/*.xls > "$work/lines"
cat "$work/lines"
grep -q "long-addresses.xls: 4 links added, 2 cells left without a link (address longer than 2,079 characters)" \
  "$work/lines" || { echo "the long addresses were not reported"; exit 1; }
grep -q "protected.xls: 1 link added, 1 cell left without a link (worksheet 'Locked' is protected)" "$work/lines" ||
  { echo "the protected worksheet was not reported"; exit 1; }
grep -q "xf-limit.xls: 5 links added.*2 links went in without the link look" "$work/lines" ||
  { echo "the format limit was not reported"; exit 1; }
grep -q "many-cells.xls: 6245 links added, 3000 cells left without a link (worksheet 'Locked big' is protected)" \
  "$work/lines" || { echo "the cells of the large worksheets were not all counted"; exit 1; }

status=0
compare() {
  if ! result=$(/usr/bin/python3 "$tools/compare_xls.py" "$1" "$2"); then
    echo "$(basename "$1"): $result"
    status=1
  fi
}
for input in "$work"/fixtures/*.xls; do
  compare "$input" "$work/out/$(basename "$input")"
done
/usr/bin/python3 "$tools/check_xls_links.py" "$work/fixtures/expected.json" "$work/fixtures" "$work/out" \
  --libreoffice || status=1

# Every BIFF8 workbook Excel made converts; the encrypted ones and the Excel 5 one are refused with their reason.
cp "$reference"/*.xls "$work/references"
set +e
"$convert" -o "$work/references-out" "$work"/references/*.xls > "$work/reference-lines" 2>&1
set -e
cat "$work/reference-lines"
[ "$(grep -c "password-protected (encrypted)" "$work/reference-lines")" -eq 2 ] ||
  { echo "the encrypted workbooks were not refused as such"; exit 1; }
grep -q "sheetjs-biff5-merge_cells.xls: .*Excel 5.0/95 workbook; Veltaro converts Excel 97 and later" \
  "$work/reference-lines" || { echo "the Excel 5 workbook was not refused as such"; exit 1; }
[ "$(ls "$work/references-out" | wc -l)" -eq "$(($(ls "$work/references" | wc -l) - 3))" ] ||
  { echo "not every BIFF8 workbook was converted"; exit 1; }
for output in "$work"/references-out/*.xls; do
  compare "$work/references/$(basename "$output")" "$output"
done
exit $status
