#!/usr/bin/env bash
# The batch converter on .xlsb workbooks: our own fixtures (every rule and cell kind, short cells, existing
# and range links, protection, the Hyperlink style missing or hidden, a sheet without relationships, the
# limits) and every Excel-made reference workbook. Each result differs from its input only where links
# require it (part by part, record by record), and SheetJS and LibreOffice see each new link on its cell.
# usage: xlsb_end_to_end.sh VELTARO_CONVERT TOOLS_FOLDER REFERENCE_FOLDER
set -euo pipefail
convert=$1 tools=$2 reference=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fixtures" "$work/out" "$work/references" "$work/references-out"

/usr/bin/python3 "$tools/make_xlsb_fixtures.py" "$work/fixtures" > /dev/null
"$convert" -o "$work/out" "$work"/fixtures/*.xlsb > "$work/lines"
cat "$work/lines"
expect_line() {
  grep -qF "$1" "$work/lines" || { echo "missing: $1"; exit 1; }
}
expect_line "long-address.xlsb: 1 link added, 1 cell left without a link (address longer than 2,079 characters)"
expect_line "protected.xlsb: 1 link added, 1 cell left without a link (worksheet 'Locked' is protected)"
expect_line "limit.xlsb: 65530 links added, 1 cell left without a link (worksheet 'Limit' reached Excel's limit"
expect_line "existing-links.xlsb: 3 links added, 2 cells already linked"

status=0
compare() {
  if ! result=$(/usr/bin/python3 "$tools/compare_xlsb.py" "$@"); then
    echo "$(basename "$1"): $result"
    status=1
  fi
}
for input in "$work"/fixtures/*.xlsb; do
  compare "$input" "$work/out/$(basename "$input")"
done
# LibreOffice takes minutes over 65,530 links: SheetJS reads that one alone.
mkdir "$work/limit-in" "$work/limit-out"
mv "$work/fixtures/limit.xlsb" "$work/limit-in/" && mv "$work/out/limit.xlsb" "$work/limit-out/"
/usr/bin/python3 - "$work/fixtures/expected.json" "$work/limit.json" <<'SPLIT'
import json, sys
expected = json.load(open(sys.argv[1]))
json.dump({"limit.xlsb": expected.pop("limit.xlsb")}, open(sys.argv[2], "w"))
json.dump(expected, open(sys.argv[1], "w"))
SPLIT
/usr/bin/python3 "$tools/check_xlsb_links.py" "$work/limit.json" "$work/limit-in" "$work/limit-out" || status=1
/usr/bin/python3 "$tools/check_xlsb_links.py" "$work/fixtures/expected.json" "$work/fixtures" "$work/out" \
  --libreoffice || status=1

# Every workbook Excel made converts; the encrypted one and Excel 2007 beta's are refused with their reason.
cp "$reference"/*.xlsb "$work/references"
set +e
"$convert" -o "$work/references-out" "$work"/references/*.xlsb > "$work/reference-lines" 2>&1
set -e
cat "$work/reference-lines"
grep -q "encrypted-agile-aes256.xlsb: cannot read: The workbook is password-protected (encrypted)" \
  "$work/reference-lines" || { echo "the encrypted workbook was not refused as such"; exit 1; }
grep -q "excel2007-prerelease-bundlesh-layout.xlsb: cannot read: .*is not laid out as Excel 2007 and later" \
  "$work/reference-lines" || { echo "the beta workbook was not refused as such"; exit 1; }
[ "$(ls "$work/references-out" | wc -l)" -eq "$(($(ls "$work/references" | wc -l) - 2))" ] ||
  { echo "not every released Excel workbook was converted"; exit 1; }
for output in "$work"/references-out/*.xlsb; do
  compare "$work/references/$(basename "$output")" "$output" --links "$work/reference-links.json"
done
rm "$work"/references/encrypted-agile-aes256.xlsb "$work"/references/excel2007-prerelease-bundlesh-layout.xlsb
/usr/bin/python3 "$tools/check_xlsb_links.py" "$work/reference-links.json" "$work/references" \
  "$work/references-out" --libreoffice || status=1
exit $status
