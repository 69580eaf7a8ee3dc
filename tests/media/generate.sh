#!/usr/bin/env bash
# Makes the small media the engine tests run on, with the real FFmpeg, heif-enc and exiv2.
# Usage: generate.sh OUT_DIR MAKE_COLOUR_MEDIA   (skips the work when OUT_DIR is already complete)
# MAKE_COLOUR_MEDIA is the tests' profile writer (tests/media/make_colour_media.cpp, built with the tests).
set -euo pipefail
out=${1:?usage: generate.sh OUT_DIR MAKE_COLOUR_MEDIA}
make_colour_media=$(realpath "${2:?usage: generate.sh OUT_DIR MAKE_COLOUR_MEDIA}")
tag_icc=$(realpath "$(dirname "$0")")/tag_icc.py
hostile=$(realpath "$(dirname "$0")")/hostile_media.py
location=$(realpath "$(dirname "$0")")/location_media.py
stamp="$out/.complete"
script_sum=$(cat "$0" "$location" | sha1sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$script_sum" ]; then exit 0; fi
rm -rf "$out"
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# A still picture of the given size; noise makes it weigh like a photo.
still() { ff -f lavfi -i "testsrc2=s=$1,noise=alls=${3:-12}:allf=t" -frames:v 1 "${@:4}" "$2"; }

still 4000x3000 landscape_4000x3000.jpg 12 -q:v 3
still 1920x1080 fullhd_1920x1080.png 8
still 1080x1920 portrait_1080x1920.jpg 12 -q:v 2
still 1001x801 odd_1001x801.webp 12 -quality 95
still 1500x1500 square_1500x1500.jpg 12 -q:v 2
still 640x480 small_640x480.jpg 0 -q:v 10
still 1280x960 heic_source.png 4
heif-enc -q 90 -o photo.heic heic_source.png >/dev/null
# Two images in one file (as a burst or an edited photo has): the first is the primary.
still 320x240 heic_second.png 4
heif-enc -q 90 -o multi.heic heic_source.png heic_second.png >/dev/null
rm heic_source.png heic_second.png
# 256 megapixels in under 1 MB: more than a photo may have.
ff -f lavfi -i "color=c=red:s=16000x16000" -frames:v 1 huge_16000x16000.png
# Random bytes under a photo's name: FFmpeg cannot decode it.
head -c 300000 /dev/urandom > corrupt.jpg

# A photo as a camera writes it, held sideways: EXIF with capture date, camera, lens,
# exposure, GPS position, a thumbnail and Orientation 6 (shown turned 90 degrees clockwise).
# The same EXIF in a HEIC (heif-enc takes it from the JPEG), a PNG and a WebP.
# camera_upright.png is what a viewer shows for the JPEG.
still 1600x1200 camera.jpg 12 -q:v 2
ff -i camera.jpg -vf transpose=clock camera_upright.png
ff -i camera.jpg -vf scale=160:120 camera-thumb.jpg
camera_exif=(
  -M"set Exif.Image.Make Ascii Fabrikam"
  -M"set Exif.Image.Model Ascii FX-100"
  -M"set Exif.Image.Orientation Short 6"
  -M"set Exif.Image.DateTime Ascii 2021:07:14 10:31:00"
  -M"set Exif.Photo.DateTimeOriginal Ascii 2021:07:14 10:30:00"
  -M"set Exif.Photo.DateTimeDigitized Ascii 2021:07:14 10:30:00"
  -M"set Exif.Photo.LensModel Ascii Fabrikam 35mm F1.8"
  -M"set Exif.Photo.ExposureTime Rational 1/250"
  -M"set Exif.Photo.FNumber Rational 28/10"
  -M"set Exif.Photo.ISOSpeedRatings Short 200"
  -M"set Exif.Photo.FocalLength Rational 35/1"
  -M"set Exif.Photo.PixelXDimension Long 1600"
  -M"set Exif.Photo.PixelYDimension Long 1200"
  -M"set Exif.GPSInfo.GPSVersionID Byte 2 2 0 0"
  -M"set Exif.GPSInfo.GPSLatitudeRef Ascii N"
  -M"set Exif.GPSInfo.GPSLatitude Rational 48/1 51/1 29/1"
  -M"set Exif.GPSInfo.GPSLongitudeRef Ascii E"
  -M"set Exif.GPSInfo.GPSLongitude Rational 2/1 17/1 40/1"
)
ff -i camera.jpg camera.png
ff -i camera.jpg -quality 95 camera.webp
exiv2 -q "${camera_exif[@]}" camera.jpg camera.png camera.webp
exiv2 -q -it camera.jpg
heif-enc -q 90 -o camera.heic camera.jpg >/dev/null
rm camera-thumb.jpg
# A photo whose EXIF block is garbage (no TIFF header): the picture decodes, its EXIF does not.
still 1024x768 broken_exif_source.jpg 12 -q:v 2
{
  head -c 2 broken_exif_source.jpg
  printf '\xff\xe1\x00\x1aExif\x00\x00XX\x00\x2a\x00\x00\x00\x08garbage!!!'
  tail -c +3 broken_exif_source.jpg
} > broken_exif.jpg
rm broken_exif_source.jpg

# Already squeezed hard: a low-quality JPEG of a noisy picture, and a blocky low-quality
# video. Encoding either again at any grade only makes it bigger.
still 2400x1600 lowq_2400x1600.jpg 60 -q:v 31
ff -f lavfi -i "testsrc2=s=640x480:r=25:d=2,noise=alls=100:allf=t+u" -f lavfi -i "sine=duration=2" \
   -c:v libx264 -crf 38 -preset ultrafast -c:a aac -shortest blocky_640x480.mp4
# Small enough to be copied as they are, in formats other than the results'.
still 400x300 small.webp 4 -quality 60
still 400x300 small_png.png 0
still 320x240 small_heic_source.png 4
heif-enc -q 50 -o small.HEIC small_heic_source.png >/dev/null
rm small_heic_source.png

# Wide-gamut photos: with a Display P3 or Adobe RGB profile (JPEG, PNG, WebP, HEIC), and a
# HEIC that gives Display P3 by its nclx numbers alone. Saturated smooth gradients, so that
# the gamut shows.
"$make_colour_media" p3.icc adobe.icc p3_nclx.heic
bars() { ff -f lavfi -i "gradients=s=$1:c0=red:c1=lime:c2=blue:c3=yellow:n=4:seed=1,format=rgb24,noise=alls=4:allf=t:all_seed=7" -frames:v 1 "${@:3}" "$2"; }
bars 2400x1350 p3.png
bars 5600x3150 adobe.jpg -q:v 1
bars 4000x2250 p3.webp -quality 100 -pix_fmt yuv420p
python3 "$tag_icc" p3.png p3.icc
python3 "$tag_icc" p3.webp p3.icc
exiv2 -q -iC adobe.jpg
heif-enc -q 90 -o p3.heic p3.png >/dev/null

# Short videos with audio, one per container.
av=(-f lavfi -i "testsrc2=s=320x240:r=25:d=1" -f lavfi -i "sine=frequency=440:duration=1")
ff "${av[@]}" -c:v libx264 -crf 40 -c:a aac -b:a 32k -shortest clip_low.mp4
ff -f lavfi -i "testsrc2=s=640x480:r=25:d=1,noise=alls=12:allf=t" -f lavfi -i "sine=frequency=440:duration=1" \
   -c:v libx264 -b:v 6M -maxrate 6M -bufsize 1M -x264-params nal-hrd=cbr -c:a aac -shortest clip_high.mp4
ff "${av[@]}" -c:v mpeg4 -q:v 3 -c:a mp2 -shortest clip.avi
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest clip.mov
ff "${av[@]}" -c:v mpeg2video -q:v 3 -c:a mp2 -shortest clip.mpg
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest clip.mkv
ff "${av[@]}" -c:v libvpx -b:v 300k -c:a libopus -shortest clip.webm
# Filmed at a known time and place: an MP4 as a camera writes it, and a MOV with the
# position as a phone keeps it.
tags=(-metadata creation_time=2019-05-04T12:34:56.000000Z -metadata location=+48.8584+002.2945/)
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest "${tags[@]}" clip_tagged.mp4
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest "${tags[@]}" -movflags use_metadata_tags \
   -metadata com.apple.quicktime.location.ISO6709=+48.8584+002.2945+035.000/ clip_tagged.mov
# Made at a known place, said in every way a file can say it (tests/media/location_media.py):
# small enough to be copied as they are (a JPEG, PNG, WebP and HEIC, and an MP4 with '\xa9xyz',
# 'loci' and XMP), and a photo large enough to be encoded.
still 400x300 place_source.jpg 0 -q:v 5
still 400x300 place_source.png 0
still 400x300 place_source.webp 0 -quality 60
python3 "$location" jpeg place_source.jpg place.jpg
python3 "$location" png place_source.png place.png
python3 "$location" webp place_source.webp place.webp
heif-enc -q 50 -o place.heic place.jpg >/dev/null
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest "${tags[@]}" place_source.mp4
python3 "$location" mp4 place_source.mp4 place.mp4
# A container whose place cannot be taken out in place.
ff "${av[@]}" -c:v libx264 -crf 30 -c:a aac -shortest "${tags[@]}" place.mkv
python3 "$location" png-raw place_source.png place_raw.png
python3 "$location" jpeg-more place_source.jpg place_more.jpg
# Places that are easy to miss, one each; a film whose subtitles give a drone's position as it
# flies, and one whose comment gives where it was filmed.
python3 "$location" ifd1-gps place_source.jpg place_ifd1.jpg
python3 "$location" png-trailer place_source.png place_trailer.png
python3 "$location" png-text place_source.png place_text.png
python3 "$location" xmp-coverage place_source.jpg place_coverage.jpg
python3 "$location" gpmd - place_gpmd.mp4
python3 "$location" tiff - place_tiff.jpg
printf '1\n00:00:00,000 --> 00:00:00,500\nGPS (2.2945, 48.8584, 19)\n\n2\n00:00:00,500 --> 00:00:01,000\nGPS (2.2946, 48.8585, 19)\n' \
  > place.srt
ff -f lavfi -i "color=s=64x64:r=10:d=1" -i place.srt -c:v libx264 -crf 40 -c:s mov_text place_subtitles.mp4
rm place.srt
ff -f lavfi -i "color=s=64x64:r=10:d=1" -c:v libx264 -crf 40 -metadata title="Spring holiday" \
   -metadata comment="Filmed at 48.8584, 2.2945" place_comment.mp4
still 1600x1200 place_large_source.jpg 12 -q:v 2
python3 "$location" jpeg place_large_source.jpg place_large.jpg
rm place_source.jpg place_source.png place_source.webp place_source.mp4 place_large_source.jpg
# Long enough that its encode is still running when a stop arrives.
ff -f lavfi -i "testsrc2=s=1280x720:r=25:d=20" -f lavfi -i "sine=duration=20" \
   -c:v libx264 -preset ultrafast -crf 30 -c:a aac -shortest long_720p.mp4
# Colour tags: a BT.601 clip, and an HDR clip as phones record it (10-bit HEVC, HLG, BT.2020).
ff -f lavfi -i "smptehdbars=s=320x240:r=25:d=1" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -color_primaries smpte170m -color_trc smpte170m -colorspace smpte170m clip_bt601.mp4
ff -f lavfi -i "smptehdbars=s=320x240:r=25:d=1" -vf format=yuv420p10le -c:v libx265 -preset ultrafast \
   -x265-params "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc:log-level=0" -tag:v hvc1 clip_hlg.mp4
# Filmed as phones film, in 64x64: one second at 30 fps then one at 15 in one variable-rate
# file (45 frames); 60 fps with mono sound; 5.1 sound that is silent. And a grey patch (two
# greys) in SDR, and the same made HLG as BT.2408 maps it: SDR white at HLG's reference white
# (75 % signal, 203 cd/m2).
ff -filter_complex "testsrc2=s=64x64:r=30:d=1,settb=1/90000[a];testsrc2=s=64x64:r=15:d=1,settb=1/90000[b];[a][b]concat=n=2:v=1:a=0" \
   -fps_mode passthrough -c:v libx264 -preset ultrafast vfr_30_15.mp4
ff -f lavfi -i "testsrc2=s=64x64:r=60:d=1" -f lavfi -i "sine=frequency=440:duration=1" -ac 1 \
   -c:v libx264 -preset ultrafast -c:a aac fps60_mono.mp4
ff -f lavfi -i "testsrc2=s=64x64:r=25:d=1" -f lavfi -i "anullsrc=channel_layout=5.1:duration=1" \
   -c:v libx264 -preset ultrafast -c:a aac silent_51.mp4
ff -f lavfi -i "color=c=0x606060:s=64x64:r=25:d=1,drawbox=x=32:w=32:h=64:c=0xd0d0d0:t=fill" -c:v libx264 -qp 0 \
   -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 grey_sdr.mp4
ff -i grey_sdr.mp4 -vf "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt2020:t=arib-std-b67:m=bt2020nc:npl=203,format=yuv420p10le" \
   -c:v libx265 -preset ultrafast -x265-params "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc:log-level=0" \
   -tag:v hvc1 grey_hlg.mp4
# Filmed held sideways: a 64x48 picture whose display matrix turns it 90 degrees (shown 48x64).
ff -f lavfi -i "testsrc2=s=64x48:r=25:d=0.4" -c:v libx264 -preset ultrafast rotated_source.mp4
ff -i rotated_source.mp4 -c copy -metadata:s:v:0 rotate=90 rotated_90.mp4
rm rotated_source.mp4
# Wide frame to check the reducing filter on video (2560 wide: halved).
ff -f lavfi -i "testsrc2=s=2560x1440:r=25:d=0.2" -c:v libx264 -preset ultrafast -an wide_2560x1440.mp4

# Hostile photos: small files that promise the decoders far more than they hold.
# A grid HEIC whose canvas is 16384x16384 (268 megapixels) while its ispe says 128x128, every
# tile the same 512x512 picture.
ff -f lavfi -i "color=c=0x3080c0:s=512x512" -frames:v 1 grid_tile.png
heif-enc -q 50 -o grid_tile.heic grid_tile.png >/dev/null
python3 "$hostile" grid grid_tile.heic grid_canvas.heic
# The same trick one step removed: a primary 'iden' item (a turned picture) that says 128x128
# over a hidden 11776x11776 grid (139 megapixels, under the decoders' own 16384 limit).
python3 "$hostile" iden-grid grid_tile.heic iden_grid.heic 11776
rm grid_tile.png grid_tile.heic
# EXIF whose tags all point at one large value: 4 IFDs x 250 tags over one 300 KB region in a
# PNG's eXIf; in a JPEG, as much as one APP1 holds: 4 IFDs x 650 tags of 40 KB each, overlapping.
ff -f lavfi -i "color=c=gray:s=640x480" -frames:v 1 exif_bomb_source.png
python3 "$hostile" exif-png exif_bomb_source.png exif_bomb.png
ff -f lavfi -i "color=c=0x40a040:s=320x240" -frames:v 1 -q:v 5 exif_tags_source.jpg
python3 "$hostile" exif-jpeg exif_tags_source.jpg exif_tags.jpg
rm exif_bomb_source.png exif_tags_source.jpg
# One flat colour found in no other photo here; and a HEIC of another colour whose coded
# picture is scrambled in its second half: the boxes are whole, the decoder gives a picture
# whose lower part is garbage.
ff -f lavfi -i "color=c=magenta:s=640x480" -frames:v 1 flat_magenta.png
ff -f lavfi -i "color=c=0x2080e0:s=1280x960" -frames:v 1 corrupt_tail_source.png
heif-enc -q 50 -o corrupt_tail_source.heic corrupt_tail_source.png >/dev/null
python3 "$hostile" damage-heic corrupt_tail_source.heic corrupt_tail.heic
rm corrupt_tail_source.png corrupt_tail_source.heic
# Right at the pixel limit, and one column over it (RGB from the start: a YUV source would
# round the odd width down).
ff -f lavfi -i "color=c=olive:s=10000x10000,format=rgb24" -frames:v 1 exactly_100mp.png
ff -f lavfi -i "color=c=olive:s=10001x10000,format=rgb24" -frames:v 1 above_100mp.png

# Hostile videos. A "video" that is really an HLS playlist naming its one segment: the tests
# put a pipe by that name beside it, which blocks whoever opens it for reading.
printf '#EXTM3U\n#EXTINF:10,\nplaylist_segment.ts\n' > playlist.mp4
# Three 16000x16000 frames (256 megapixels each) in 2 MB: gigabytes once decoded.
ff -f lavfi -i "color=c=red:s=16000x16000:r=5:d=0.6" -c:v png big_frames.mkv

echo "$script_sum" > "$stamp"
