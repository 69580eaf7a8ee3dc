#!/usr/bin/env bash
# The butteraugli half of bench/photo_quality.sh (run as `bench/photo_quality.sh butteraugli`,
# see there): today's libvips encodes against the photo workers' encoder, per grade and size.
#   bench/photo_butteraugli.sh [PHOTOS=20] [Q...]     JOBS=2 scores two photos at once
set -euo pipefail
cd "$(dirname "$0")/.."
photos_wanted=${1:-20}
shift || true
qs=()
for a in "${@:-40-90/2}"; do
  if [[ $a =~ ^([0-9]+)-([0-9]+)(/([0-9]+))?$ ]]; then
    for ((q = BASH_REMATCH[1]; q <= BASH_REMATCH[2]; q += ${BASH_REMATCH[4]:-1})); do qs+=("$q"); done
  else
    qs+=("$a")
  fi
done
export QS="${qs[*]}"
export CACHE=${PHOTO_QUALITY_CACHE:-/tmp/parvula-photo-quality}/butteraugli
export VIPS_CONCURRENCY=1
export CJPEG=${PARVULA_BUILD:-build/dev}/mozjpeg/build/cjpeg
[ -x "$CJPEG" ] || { echo "no $CJPEG: build first (cmake --build --preset dev)" >&2; exit 1; }
jobs=${JOBS:-1}
. bench/lib.sh
install_wallpapers
if ! command -v butteraugli_main >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libjxl-devtools
fi
mkdir -p "$CACHE"
export REDUCE TODAY
REDUCE=$(sed -n 's/.*R"f(\(.*\))f";.*/\1/p' src/engine/compression/scale_filter.hpp)
# Today's grades, as libvips qualities: "best great good".
TODAY=$(git show "${TODAY_COMMIT:-HEAD}:src/engine/compression/compress.hpp" 2>/dev/null |
  sed -n 's/.*kPhotoQuality\(Best\|Great\|Good\) = \([0-9]*\);.*/\2/p' | tr '\n' ' ')
[ -n "$REDUCE" ] && [ -n "$TODAY" ] || { echo "no reducing filter or grades found" >&2; exit 1; }

# score REF OUT TMP: prints "bytes butteraugli ssim_y" of OUT against REF, both cut to the same
# centre crop of at most 1 MP.
score() {
  local ref=$1 out=$2 t=$3 w h cw ch
  w=$(vipsheader -f width "$ref"); h=$(vipsheader -f height "$ref")
  cw=$w; ch=$h
  while ((cw * ch > 1000000)); do cw=$((cw * 9 / 10)); ch=$((ch * 9 / 10)); done
  local x=$(((w - cw) / 2)) y=$(((h - ch) / 2))
  [ -f "$t/ref-$cw-$ch.png" ] || vips extract_area "$ref" "$t/ref-$cw-$ch.png" $x $y $cw $ch
  vips extract_area "$out" "$t/out.png" $x $y $cw $ch
  local b s
  b=$(nice butteraugli_main "$t/ref-$cw-$ch.png" "$t/out.png" --pnorm 3 2>/dev/null | sed -n 's/^3-norm: *//p')
  s=$(nice ffmpeg -hide_banner -nostats -threads 1 -i "$t/out.png" -i "$t/ref-$cw-$ch.png" -filter_complex \
      '[0:v]format=yuv444p[o];[1:v]format=yuv444p[r];[o][r]ssim' -f null - 2>&1 | sed -n 's/.*SSIM Y:\([0-9.]*\) .*/\1/p')
  [ -n "$b" ] && [ -n "$s" ] || { echo "no score for $out" >&2; return 1; }
  echo "$(stat -c %s "$out") $b $s"
}

# measure N PATH: every result of one photo in $CACHE/N (kept between runs).
measure() {
  local src=$2 d; d="$CACHE/$(printf %03d "$1")"
  if [ "$(cat "$d/source" 2>/dev/null)" != "$src" ]; then rm -rf "$d"; fi
  mkdir -p "$d" && echo "$src" > "$d/source"
  local t; t=$(mktemp -d "$d/tmp.XXXXXX")
  # The colour bands as 8-bit sRGB, what both encoders are given.
  [ -f "$d/colour.v" ] || { nice vips colourspace "$src" "$t/s.v" srgb &&
    if (($(vipsheader -f bands "$t/s.v") == 4)); then vips extract_band "$t/s.v" "$t/c.v" 0 --n 3; else mv "$t/s.v" "$t/c.v"; fi &&
    mv "$t/c.v" "$d/colour.v"; }
  if [ ! -f "$d/reduced.v" ]; then
    nice ffmpeg -v error -i "$src" -threads 1 -vf "$REDUCE" -frames:v 1 -y "$t/f.png"
    local W H w h
    W=$(vipsheader -f width "$t/f.png"); H=$(vipsheader -f height "$t/f.png")
    w=$(vipsheader -f width "$d/colour.v"); h=$(vipsheader -f height "$d/colour.v")
    nice vips resize "$d/colour.v" "$t/r.v" "$(python3 -c "print(repr($W / $w))")" \
      --vscale "$(python3 -c "print(repr($H / $h))")" --kernel lanczos3
    mv "$t/r.v" "$d/reduced.v"
  fi
  local size in grade q
  for size in original reduced; do
    in=$d/colour.v; [ $size = original ] || in=$d/reduced.v
    [ -f "$d/in-$size.ppm" ] || vips copy "$in" "$d/in-$size.ppm"
    for q in $TODAY; do
      [ -f "$d/vips-$size-$q" ] && continue
      nice vips jpegsave "$in" "$t/v.jpg" --Q "$q" --optimize-coding --interlace --subsample-mode on --strip
      score "$in" "$t/v.jpg" "$t" > "$d/vips-$size-$q"
    done
    for q in $QS; do
      [ -f "$d/moz-$size-$q" ] && continue
      nice "$CJPEG" -quality "$q" -outfile "$t/m.jpg" "$d/in-$size.ppm"
      score "$in" "$t/m.jpg" "$t" > "$d/moz-$size-$q"
    done
  done
  rm -rf "$t"
}
export -f score measure

list=$(find "${WALLPAPER_DIRS[@]}" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' \) \
         -size +200k | sort | head -n "$photos_wanted")
echo "$list" | awk '{ printf "%d\t%s\n", NR - 1, $0 }' |
  xargs -d '\n' -P "$jobs" -I{} bash -c 'IFS=$'"'\t'"' read -r n p <<< "$1"; measure "$n" "$p" ||
    echo "FAILED: $p" >&2' _ {}

PHOTOS="$photos_wanted" python3 - <<'PY'
import os, statistics
cache, n = os.environ["CACHE"], int(os.environ["PHOTOS"])
today = [int(q) for q in os.environ["TODAY"].split()]
rows = []
for i in range(n):
    d = os.path.join(cache, "%03d" % i)
    res = {}
    for name in os.listdir(d):
        parts = name.split("-")
        if len(parts) == 3 and parts[0] in ("vips", "moz"):
            text = open(os.path.join(d, name)).read().split()
            if len(text) == 3:
                res[(parts[0], parts[1], int(parts[2]))] = (int(text[0]), float(text[1]), float(text[2]))
    rows.append(res)
print("%d photos; butteraugli 3-norm on a centre crop of at most 1 MP; lower is better" % n)
for size in ("original", "reduced"):
    qs = sorted(set.intersection(*[{k[2] for k in r if k[0] == "moz" and k[1] == size} for r in rows]))
    print("\n== size %s" % size)
    print("%-6s %4s %8s %8s %11s | %6s %8s %8s %11s %6s %6s" % (
        "grade", "Q", "butter", "SSIM-Y", "bytes", "moz Q", "butter", "SSIM-Y", "bytes", "total", "median"))
    for grade, tq in zip(("best", "great", "good"), today):
        v = [r[("vips", size, tq)] for r in rows]
        target = statistics.median(x[1] for x in v)
        med = {q: statistics.median(r[("moz", size, q)][1] for r in rows) for q in qs}
        # The lowest Q whose median butteraugli is at most libvips's, then the Q interpolated
        # between it and the one below for the bytes at exactly the same median.
        pick = next((q for q in qs if med[q] <= target), None)
        left = "%-6s %4d %8.4f %8.5f %11d" % (grade, tq, target, statistics.median(x[2] for x in v), sum(x[0] for x in v))
        if pick is None:
            print(left + " | none of the Qs reaches it")
            continue
        m = [r[("moz", size, pick)] for r in rows]
        ratios = [a[0] / b[0] for a, b in zip(m, v)]
        print(left + " | %6d %8.4f %8.5f %11d %6.3f %6.3f" % (
            pick, med[pick], statistics.median(x[2] for x in m), sum(x[0] for x in m),
            sum(x[0] for x in m) / sum(x[0] for x in v), statistics.median(ratios)))
print("\nbutter and SSIM-Y are medians over the photos; bytes are totals; total and median are the"
      " encoder's bytes against libvips's (sum, and median of the per-photo ratios) at the picked Q.")
PY
