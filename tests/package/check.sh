#!/usr/bin/env bash
# The Debian package as a user gets it: built by the release preset, its control data and
# file list, the shipped desktop files checked by Debian's validators, lintian, and then the
# package unpacked into a scratch root (dpkg -x) and started under a private Xvfb and session
# bus, checked from outside with X11: the window, its class, application id and icon, and a
# second start that raises it instead of opening another.
#
#   tests/package/check.sh        (from ctest: PARVULA_X11_USER names the X11 helper)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
cd "$src"
x11_user=${PARVULA_X11_USER:-$src/build/dev/tests/e2e/x11_user}
app_id=app.parvula.Parvula

step() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/parvula-package.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

step "build the package (release preset)"
cmake --preset release >/dev/null
cmake --build --preset release --target package
version=$(sed -n 's/^project(parvula VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/release/parvula_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"
ls -l "$deb"

step "control data"
dpkg-deb -f "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = parvula ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for dep in ffmpeg mediainfo libheif1 libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libc6 libstdc++6; do
  grep -qx "$dep" <<<"$depends" || fail "Depends lacks $dep"
done
# Nothing runs at installation or removal and nothing is a configuration file: removing the
# package removes every file it brought.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | xargs)
[ "$control" = "control md5sums" ] || fail "control area holds: $control"

step "file list"
# mode, owner, path and link target of every entry; sizes and dates vary.
dpkg-deb -c "$deb" | awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' \
  > "$scratch/files.txt"
diff -u "$here/expected-files.txt" "$scratch/files.txt" || fail "file list differs from tests/package/expected-files.txt"

root="$scratch/root"
dpkg -x "$deb" "$root"

step "desktop entry, AppStream data, icons, documents"
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli: $out"
echo "$out"
! grep -qE '^[EW]:' <<<"$out" || fail "appstreamcli reports errors or warnings"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "metainfo lacks the release $version"
zcat "$root/usr/share/doc/parvula/changelog.gz" | head -1 | grep -q "^parvula ($version)" ||
  fail "changelog does not start with $version"
for size in 48 128 256 512; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" | grep -q "PNG image data, $size x $size" ||
    fail "icon of $size px"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "scalable icon"
grep -qx "Exec=parvula %F" "$desktop" || fail "Exec"
# "Open with Parvula" for every type the application reads, and for folders (the folder flow).
mime_types="image/jpeg;image/png;image/webp;image/heic;image/heif;video/mp4;video/x-msvideo;video/quicktime;video/mpeg;video/x-matroska;video/webm;inode/directory;"
grep -qx "MimeType=$mime_types" "$desktop" || fail "MimeType"
grep -qx "Icon=$app_id" "$desktop" || fail "Icon"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
# The media tools: links into the system's programs, which the package depends on.
for tool in ffmpeg mediainfo; do
  target=$(readlink "$root/usr/lib/parvula/resources/$tool")
  resolved=$(realpath -m "/usr/lib/parvula/resources/$target")
  [ "$resolved" = "/usr/bin/$tool" ] || fail "resources/$tool points to $target"
  [ -x "$resolved" ] || fail "$resolved is not there to run"
done

step "command line of the release build"
out=$("$root/usr/bin/parvula" --version) || fail "--version ended with $?"
[ "$out" = "Parvula $version" ] || fail "--version printed '$out'"
out=$("$root/usr/bin/parvula" --help) || fail "--help ended with $?"
grep -q "^Usage: parvula " <<<"$out" || fail "--help printed '$out'"
! grep -q -- "--automation" <<<"$out" || fail "--help of the release build offers --automation"
set +e
out=$("$root/usr/bin/parvula" --automation 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 2 ] || fail "an unknown option ended with $status, not 2"
grep -q "unknown option '--automation'" <<<"$out" || fail "an unknown option said '$out'"
echo "--version, --help and a refused option"

step "lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

step "the unpacked package starts under Xvfb"
exec 3< <(Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>&1 2>/dev/null)
pids+=($!)
read -r -t 20 display <&3 || fail "Xvfb did not start"
export DISPLAY=":$display" NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --print-pid=5 5>"$scratch/bus.pid")
pids+=("$(cat "$scratch/bus.pid")")
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/data" XDG_CACHE_HOME="$scratch/home/cache" \
  XDG_CONFIG_HOME="$scratch/home/config"
mkdir -p "$HOME"

# Through the link in bin, as a desktop starts it.
"$root/usr/bin/parvula" >"$scratch/app.log" 2>&1 &
app=$!
pids+=("$app")
for _ in $(seq 200); do
  "$x11_user" info Parvula >"$scratch/info.txt" 2>/dev/null && break
  kill -0 "$app" 2>/dev/null || { cat "$scratch/app.log"; fail "the application ended"; }
  sleep 0.1
done
cat "$scratch/info.txt" || fail "no window titled Parvula"
grep -qx "windows 1" "$scratch/info.txt" || fail "one window"
grep -qx "class parvula $wm_class" "$scratch/info.txt" || fail "WM_CLASS matches StartupWMClass=$wm_class"
grep -qx "application-id $app_id" "$scratch/info.txt" || fail "application id"
grep -q "^icon .*48x48" "$scratch/info.txt" || fail "window icon"
[ "$(readlink "/proc/$app/exe")" = "$root/usr/lib/parvula/parvula" ] || fail "the executable runs from lib/parvula"

"$x11_user" unfocus Parvula
! "$x11_user" focused Parvula || fail "the window kept the focus"
timeout 20 "$root/usr/bin/parvula" || fail "a second start did not end by itself"
for _ in $(seq 100); do "$x11_user" focused Parvula && break; sleep 0.1; done
"$x11_user" focused Parvula || fail "a second start did not raise the window"
"$x11_user" info Parvula | grep -qx "windows 1" || fail "a second start opened another window"
kill -0 "$app" || fail "the first instance ended"
echo "one window, raised by a second start"

step "done"
du -k "$deb" | awk '{ print "package size: " $1 " KiB" }'
echo "installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
