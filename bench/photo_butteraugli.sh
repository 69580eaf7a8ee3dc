#!/usr/bin/env bash
# Today's JPEG encoder (libvips with libjpeg-turbo, as the photo worker calls it) against
# mozjpeg's cjpeg, at equal median butteraugli.
#
#   bench/photo_butteraugli.sh [PHOTOS=40] [Q...]
#
# PHOTOS: the first PHOTOS pictures of 200 KiB or more of the two Debian wallpaper packages, as
# bench/photo_quality.sh picks them (installed when missing, with libjxl-devtools for
# butteraugli_main). Q: the cjpeg qualities to try (numbers, 40-60, 30-90/5; default 30-90/5).
# CJPEG names the cjpeg to run (default $PARVULA_BUILD/mozjpeg/build/cjpeg, PARVULA_BUILD
# defaulting to build/dev, where a build with the mozjpeg encoder leaves it; otherwise build
# mozjpeg 3.2 from the npm package `mozjpeg@8.0.0`'s vendor/source/mozjpeg.tar.gz). MOZ_ARGS are
# its options, by default "-fastcrush" as the photo workers encode (the fixed progressive
# layout, no search for one); other choices (e.g. "-tune-ssim", "-quant-table 2", "-sample 1x1",
# or "" for all its defaults) keep their results apart. GRADES chooses the grades
# (default "best great good"), SIZES the sizes (default "original reduced").
#
# Every picture is made what the worker encodes: upright, alpha flattened onto white, 8-bit,
# and here colour-managed into sRGB (both encoders get the same pixels, and butteraugli takes
# them as sRGB). "reduced" follows the worker's way: the reducing rule's exact size
# (size_rule.hpp), a JPEG halved as it is decoded when that is at most the size wanted, then
# lanczos3 for what is left. libvips encodes at each grade's former quality (71, 52, 38) with
# optimised Huffman tables, progressive and 4:2:0; cjpeg at each Q with MOZ_ARGS.
# Each result is scored by butteraugli_main (3-norm) on a centre crop of at most 1 MP against
# the colour-managed original, or at "reduced" against the original resized with lanczos3 to
# the exact size from its full resolution: one reference for both encoders.
#
# The table gives per size and grade, for all pictures and split into JPEG and PNG inputs, the
# cjpeg Q whose median butteraugli equals libvips's (interpolated between the two Qs around it;
# bytes interpolated per picture on a log scale), and the bytes there against libvips's: total
# and median of the per-picture ratios. Results stay cached in $PHOTO_QUALITY_CACHE/butteraugli
# (default /tmp/parvula-photo-quality): run a coarse grid, then the Qs around the answer.
# JOBS=2 scores two pictures at once; everything runs under nice, one thread.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
photos_and_qualities "$@"
export CACHE=${PHOTO_QUALITY_CACHE:-/tmp/parvula-photo-quality}/butteraugli
export VIPS_CONCURRENCY=1 VIPS_WARNING=0
export CJPEG=${CJPEG:-${PARVULA_BUILD:-build/dev}/mozjpeg/build/cjpeg}
[ -x "$CJPEG" ] || { echo "no cjpeg at $CJPEG (set CJPEG)" >&2; exit 1; }
CJPEG=$(realpath "$CJPEG")
export MOZ_ARGS=${MOZ_ARGS--fastcrush}
# The cache's name for the cjpeg options: "moz" alone for its defaults.
export MOZ_NAME=moz${MOZ_ARGS:+_$(echo "$MOZ_ARGS" | tr -c 'a-zA-Z0-9\n' '_')}
export SIZES=${SIZES:-original reduced}
jobs=${JOBS:-1}
install_wallpapers
if ! command -v butteraugli_main >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libjxl-devtools
fi
mkdir -p "$CACHE"
# The grades as libvips encoded them before the photo workers had mozjpeg, in the order of
# GRADES: the looks each grade keeps.
declare -A LIBVIPS_QUALITY=([best]=71 [great]=52 [good]=38)
export GRADES=${GRADES:-best great good} TODAY=""
for g in $GRADES; do
  q=${LIBVIPS_QUALITY[$g]:-}
  [ -n "$q" ] || { echo "no grade $g (best, great or good)" >&2; exit 1; }
  TODAY+="$q "
done

# pixels IN OUT [SHRINK]: IN as the encoders get it (upright, flattened, 8-bit, sRGB or grey).
pixels() {
  local t; t=$(dirname "$2")
  if [ "${3:-1}" = 1 ]; then vips autorot "$1" "$t/p0.v"; else vips jpegload "$1" "$t/p1.v" --shrink "$3" && vips autorot "$t/p1.v" "$t/p0.v"; fi
  local bands; bands=$(vipsheader -f bands "$t/p0.v")
  if ((bands == 2 || bands == 4)); then vips flatten "$t/p0.v" "$t/p2.v" --background 255 && mv "$t/p2.v" "$t/p0.v"; fi
  if vipsheader -a "$t/p0.v" 2>/dev/null | grep -q '^icc-profile-data'; then
    vips icc_transform "$t/p0.v" "$t/p2.v" srgb --embedded --depth 8 --intent relative && mv "$t/p2.v" "$t/p0.v"
  fi
  if (($(vipsheader -f bands "$t/p0.v") == 1)); then vips colourspace "$t/p0.v" "$t/p2.v" b-w; else vips colourspace "$t/p0.v" "$t/p2.v" srgb; fi
  vips cast "$t/p2.v" "$2" uchar
  rm -f "$t"/p?.v
}

# reduced_size W H: the reducing rule of size_rule.hpp.
reduced_size() {
  local w=$1 h=$2 W H
  if ((w >= 2560 || h >= 2560)); then W=$((w / 4 * 2)); H=$((h / 4 * 2))
  elif ((w >= 1280 || h >= 1280)); then
    if ((h >= w)); then W=$(((1280 * w + h) / (2 * h) * 2)); H=1280; else W=1280; H=$(((1280 * h + w) / (2 * w) * 2)); fi
  else W=$((w / 2 * 2)); H=$((h / 2 * 2)); fi
  ((W > 0)) || W=$w; ((H > 0)) || H=$h
  echo "$W $H"
}

# exactly IN OUT W H: IN resized with lanczos3 to exactly W x H.
exactly() {
  local w h; w=$(vipsheader -f width "$1"); h=$(vipsheader -f height "$1")
  if ((w == $3 && h == $4)); then cp "$1" "$2"; return; fi
  vips resize "$1" "$2.r.v" "$(python3 -c "print(repr($3 / $w))")" --vscale "$(python3 -c "print(repr($4 / $h))")" --kernel lanczos3
  vips embed "$2.r.v" "$2" 0 0 "$3" "$4" --extend copy && rm -f "$2.r.v"
}

# prepare DIR SRC: the encoders' input and the reference crop at each size, made once.
prepare() {
  local d=$1 src=$2 t=$1/tmp
  [ -f "$d/ready" ] && return
  rm -rf "$t" && mkdir -p "$t"
  pixels "$src" "$t/full.v"
  local w h W H shrink=1 size in
  w=$(vipsheader -f width "$t/full.v"); h=$(vipsheader -f height "$t/full.v")
  read -r W H < <(reduced_size "$w" "$h")
  case ${src,,} in
    *.jpg | *.jpeg) ((W * 2 <= w && H * 2 <= h)) && shrink=2 ;;
  esac
  if ((shrink == 2)); then pixels "$src" "$t/half.v" 2; exactly "$t/half.v" "$t/reduced.v" "$W" "$H"
  else exactly "$t/full.v" "$t/reduced.v" "$W" "$H"; fi
  exactly "$t/full.v" "$t/ref-reduced.v" "$W" "$H"
  for size in original reduced; do
    in=$t/full.v; [ $size = original ] || in=$t/reduced.v
    local ref=$t/full.v; [ $size = original ] || ref=$t/ref-reduced.v
    if (($(vipsheader -f bands "$in") == 1)); then vips copy "$in" "$d/in-$size.pgm"; else vips copy "$in" "$d/in-$size.ppm"; fi
    vips copy "$in" "$d/in-$size.v"
    local cw ch; cw=$(vipsheader -f width "$ref"); ch=$(vipsheader -f height "$ref")
    while ((cw * ch > 1000000)); do cw=$((cw * 9 / 10)); ch=$((ch * 9 / 10)); done
    local x=$((($(vipsheader -f width "$ref") - cw) / 2)) y=$((($(vipsheader -f height "$ref") - ch) / 2))
    echo "$x $y $cw $ch" > "$d/crop-$size"
    vips extract_area "$ref" "$d/ref-$size.png[strip]" $x $y $cw $ch
  done
  rm -rf "$t"
  touch "$d/ready"
}

# score DIR SIZE JPEG RESULT: keeps "bytes butteraugli" of JPEG in RESULT.
score() {
  local x y cw ch b; read -r x y cw ch < "$1/crop-$2"
  vips extract_area "$3" "$3.png[strip]" $x $y $cw $ch
  b=$(butteraugli_main "$1/ref-$2.png" "$3.png" --pnorm 3 2>/dev/null | sed -n 's/^3-norm: *//p')
  rm -f "$3.png"
  [ -n "$b" ] || { echo "no butteraugli for $3" >&2; return 1; }
  echo "$(stat -c %s "$3") $b" > "$4.part" && mv "$4.part" "$4"
}

# measure N PATH: every result of one picture, in $CACHE/N; what is already there is kept.
measure() {
  local src=$2 d; d=$(cache_dir "$1" "$src")
  prepare "$d" "$src"
  local size q in
  for size in $SIZES; do
    for q in $TODAY; do
      [ -f "$d/vips-$size-$q" ] && continue
      vips jpegsave "$d/in-$size.v" "$d/v.jpg" --Q "$q" --optimize-coding --interlace --subsample-mode on --strip
      score "$d" $size "$d/v.jpg" "$d/vips-$size-$q"
    done
    in=$d/in-$size.ppm; [ -f "$in" ] || in=$d/in-$size.pgm
    for q in $QS; do
      [ -f "$d/$MOZ_NAME-$size-$q" ] && continue
      # shellcheck disable=SC2086
      "$CJPEG" -quality "$q" $MOZ_ARGS -outfile "$d/m.jpg" "$in"
      score "$d" $size "$d/m.jpg" "$d/$MOZ_NAME-$size-$q"
    done
  done
  rm -f "$d/v.jpg" "$d/m.jpg"
}
export -f cache_dir pixels reduced_size exactly prepare score measure

measure_photos "$photos_wanted" "$jobs"

PHOTOS="$photos_wanted" python3 - <<'PY'
import math, os, statistics
cache, n, moz = os.environ["CACHE"], int(os.environ["PHOTOS"]), os.environ["MOZ_NAME"]
grades = list(zip(os.environ["GRADES"].split(), map(int, os.environ["TODAY"].split())))
rows = []
for i in range(n):
    d = os.path.join(cache, "%03d" % i)
    src = open(os.path.join(d, "source")).read().strip()
    res = {}
    for name in os.listdir(d):
        parts = name.rsplit("-", 2)
        if len(parts) == 3 and parts[0] in ("vips", moz) and parts[2].isdigit():
            b, s = open(os.path.join(d, name)).read().split()
            res[(parts[0], parts[1], int(parts[2]))] = (int(b), float(s))
    rows.append((src, res))
print("%d pictures; cjpeg %s; butteraugli 3-norm on a centre crop of at most 1 MP (lower is better)"
      % (n, os.environ["MOZ_ARGS"] or "with its defaults"))
groups = [("all", lambda s: True),
          ("JPEG inputs", lambda s: not s.lower().endswith(".png")),
          ("PNG inputs", lambda s: s.lower().endswith(".png"))]
for size in os.environ["SIZES"].split():
    qs = sorted(set.intersection(*[{k[2] for k in r if k[0] == moz and k[1] == size} for _, r in rows]))
    for gname, keep in groups:
        sel = [r for s, r in rows if keep(s)]
        if not sel:
            continue
        print("\n== size %s, %s (%d pictures); cjpeg Qs measured on all: %s"
              % (size, gname, len(sel), " ".join(map(str, qs))))
        print("%-6s %3s %8s %11s | %6s %8s %11s %6s %6s %5s" % (
            "grade", "Q", "butter", "bytes", "moz Q", "butter", "bytes", "total", "median", "worse"))
        med = {q: statistics.median(r[(moz, size, q)][1] for r in sel) for q in qs}
        for grade, tq in grades:
            v = [r[("vips", size, tq)] for r in sel]
            target = statistics.median(x[1] for x in v)
            left = "%-6s %3d %8.4f %11d" % (grade, tq, target, sum(x[0] for x in v))
            # Butteraugli falls as Q rises: the first Q at or under the target and the one before it.
            hi = next((i for i, q in enumerate(qs) if med[q] <= target), None)
            if hi is None or hi == 0:
                print(left + " | the target lies outside the Qs measured (%s)" %
                      ("above the highest" if hi is None else "below the lowest"))
                continue
            q0, q1 = qs[hi - 1], qs[hi]
            f = (med[q0] - target) / (med[q0] - med[q1]) if med[q0] != med[q1] else 1.0
            bytes_at = [math.exp((1 - f) * math.log(r[(moz, size, q0)][0]) + f * math.log(r[(moz, size, q1)][0]))
                        for r in sel]
            score_at = [(1 - f) * r[(moz, size, q0)][1] + f * r[(moz, size, q1)][1] for r in sel]
            worse = sum(1 for a, b in zip(score_at, v) if a > b[1])
            print(left + " | %6.1f %8.4f %11d %6.3f %6.3f %5d" % (
                q0 + f * (q1 - q0), target, round(sum(bytes_at)), sum(bytes_at) / sum(x[0] for x in v),
                statistics.median(a / b[0] for a, b in zip(bytes_at, v)), worse))
print("\nbutter: median butteraugli over the pictures; bytes: totals; total and median: cjpeg's bytes"
      " against libvips's (sum, and median of the per-picture ratios) at the interpolated Q; worse:"
      " pictures whose cjpeg butteraugli is above libvips's there.")
PY
