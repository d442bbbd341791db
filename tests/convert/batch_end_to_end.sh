#!/usr/bin/env bash
# The batch converter on the sample workbooks, checked by openpyxl and by LibreOffice's re-save.
# usage: batch_end_to_end.sh VELTARO_CONVERT SAMPLES_FOLDER CHECKER EXPECTED_JSON
set -euo pipefail
convert=$1 samples=$2 checker=$3 expected=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# A damaged workbook among good ones: one failure line, the others converted, exit status 1.
printf 'PK\003\004 truncated' > "$work/damaged.xlsx"
set +e
"$convert" -o "$work/out" "$samples"/*.xlsx "$work/damaged.xlsx" > "$work/lines"
status=$?
set -e
cat "$work/lines"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$(grep -c '^converted ' "$work/lines")" -eq 3 ] || { echo "expected three converted lines"; exit 1; }
grep -q "^failed    $work/damaged.xlsx: " "$work/lines" || { echo "no failure line for the damaged workbook"; exit 1; }
[ ! -e "$work/out/damaged.xlsx" ] || { echo "a file was written for the damaged workbook"; exit 1; }

/usr/bin/python3 "$checker" "$expected" "$work/out"

timeout 300 soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
  --convert-to xlsx --outdir "$work/lo" "$work"/out/*.xlsx > "$work/lo.log" 2>&1 || { cat "$work/lo.log"; exit 1; }
/usr/bin/python3 "$checker" "$expected" "$work/lo" --libreoffice
