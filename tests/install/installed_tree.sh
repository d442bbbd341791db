#!/usr/bin/env bash
# The installed tree, staged under a temporary DESTDIR: its layout, its desktop entry, metadata and
# manual pages, and the installed programs at work on the installed samples.
# usage: installed_tree.sh CMAKE BUILD_DIR VERSION CHECKER EXPECTED_JSON
set -euo pipefail
cmake=$1 build=$2 version=$3 checker=$4 expected=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /usr > /dev/null
usr="$work/stage/usr"
id=com.veltaro.Veltaro

[ "$(ls -A "$usr/bin" | tr '\n' ' ')" = "veltaro veltaro-convert " ] || fail "bin/ holds: $(ls -A "$usr/bin")"
[ "$(ls -A "$usr/share/veltaro/Samples" | grep -c '\.xlsx$')" -eq 3 ] || fail "the samples are not in share/veltaro"
for file in share/veltaro/HAND-M.CUR share/veltaro/drag.ico "share/applications/$id.desktop" \
  "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -f "$usr/$file" ] || fail "missing: $file"
done
for size in 16 24 32 48 64 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
for page in veltaro veltaro-convert; do
  warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$usr/share/man/man1/$page.1.gz" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
done

# The validators come with scripts/setup; CI must have them.
for validator in desktop-file-validate appstreamcli; do
  command -v "$validator" > /dev/null || { [ -z "${CI:-}" ] || fail "$validator is missing"; echo "skipped: no $validator"; }
done
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$usr/share/applications/$id.desktop"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml"
  grep -q "<release version=\"$version\"" "$usr/share/metainfo/$id.metainfo.xml" || fail "metadata lacks release $version"
fi

# Neither program needs a display to tell its version.
for program in veltaro veltaro-convert; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --version)
  [[ "$said" == "$program "*" $version" ]] || fail "$program --version said: $said"
done

mkdir "$work/out"
"$usr/bin/veltaro-convert" -o "$work/out" "$usr/share/veltaro/Samples/"*.xlsx
/usr/bin/python3 "$checker" "$expected" "$work/out"
"$usr/bin/veltaro-convert" -o "$work/out" "$usr/share/veltaro/Samples/Price Lists.xlsb" | grep -q ': 11 links added$' ||
  fail "the installed .xlsb sample was not converted"

# The installed window finds its samples in share/veltaro: its first start records them.
XDG_CONFIG_HOME="$work/config" HOME="$work" QT_QPA_PLATFORM=offscreen "$usr/bin/veltaro" &
window=$!
settings="$work/config/Tessvane/Veltaro.ini"
for _ in $(seq 100); do
  grep -q '^Snapshot=' "$settings" 2> /dev/null && break
  sleep 0.1
done
kill "$window"
wait "$window" || true
grep -q '^Snapshot=.' "$settings" || fail "the installed window recorded no samples: $(cat "$settings" 2>&1)"
echo "ok installed tree"
