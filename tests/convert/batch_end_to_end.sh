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
"$convert" -o "$work/out" "$samples"/*.xlsx "$work/damaged.xlsx" > "$work/lines" 2> "$work/errors"
status=$?
set -e
cat "$work/lines" "$work/errors"
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$(grep -c '^converted ' "$work/lines")" -eq 3 ] || { echo "expected three converted lines"; exit 1; }
grep -q "^failed    $work/damaged.xlsx: cannot read: " "$work/errors" ||
  { echo "no failure line for the damaged workbook"; exit 1; }
[ ! -e "$work/out/damaged.xlsx" ] || { echo "a file was written for the damaged workbook"; exit 1; }

/usr/bin/python3 "$checker" "$expected" "$work/out"

# Several workbooks at a time give the same lines, in the same order, and the same bytes as one at a time.
mkdir "$work/many" "$work/one" "$work/four"
for copy in 1 2 3 4; do
  for book in "$samples"/*.xlsx; do cp "$book" "$work/many/$copy-$(basename "$book")"; done
done
printf 'PK\003\004 truncated' > "$work/many/2-damaged.xlsx"
set +e
"$convert" -j 1 -o "$work/one" "$work"/many/*.xlsx > "$work/lines-one" 2>&1
"$convert" -j 4 -o "$work/four" "$work"/many/*.xlsx > "$work/lines-four" 2>&1
set -e
# The same lines but for the closing time.
diff <(sed "s|$work/one|OUT|; s|; [0-9.]* s$||" "$work/lines-one") \
  <(sed "s|$work/four|OUT|; s|; [0-9.]* s$||" "$work/lines-four") || { echo "-j 4 reported otherwise than -j 1"; exit 1; }
[ "$(ls "$work/one" | wc -l)" -eq 12 ] || { echo "expected twelve converted workbooks"; exit 1; }
diff -r "$work/one" "$work/four" || { echo "-j 4 wrote other bytes than -j 1"; exit 1; }

timeout 300 soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
  --convert-to xlsx --outdir "$work/lo" "$work"/out/*.xlsx > "$work/lo.log" 2>&1 || { cat "$work/lo.log"; exit 1; }
/usr/bin/python3 "$checker" "$expected" "$work/lo" --libreoffice
