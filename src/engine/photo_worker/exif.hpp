#pragma once
// The EXIF a compressed photo keeps: capture date, camera, lens, exposure and the rest, but no
// GPS position, no maker's notes and no embedded thumbnail (a thumbnail is a second,
// uncompressed-looking copy of the old picture). Maker notes go whole: each maker keeps place
// names there in a layout of its own (a city, a landmark), most of them undocumented, and
// what a photo needs of the camera is in the standard tags. Orientation becomes 1, since the
// pixels are turned upright.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace parvula::photo {

// The largest EXIF block a JPEG can hold: one APP1 segment, less its "Exif\0\0" header.
inline constexpr std::size_t kMaxJpegExif = 65533;

// `exif` as a photo library gives it (starting "Exif\0\0", or the TIFF header itself), with
// the above left out; with `keep_location`, only the thumbnail is left out. What would not fit in a JPEG loses its largest values first (maker
// notes are the usual ones). Empty when nothing can be read or nothing is left. A block
// without a colour space gets one: sRGB, or "uncalibrated" when `profiled` (the result
// carries an ICC profile, which then says what its colours are); the encoder would
// otherwise add "uncalibrated" to every photo.
std::string kept_exif(std::span<const std::uint8_t> exif, bool profiled, bool keep_location = false);

// The EXIF block of a photo that had none (or none that could be read): only its colour
// space, as kept_exif gives it. The encoder fills in the rest a JPEG's EXIF must have.
std::string colour_space_exif(bool profiled);

// `exif` (as kept_exif or colour_space_exif give it) with what it must say of the picture it
// goes with: its size in pixels (PixelXDimension, PixelYDimension) and its resolution
// (XResolution, YResolution in dots per inch, from libvips's pixels per millimetre). Entries
// are made where missing. `exif` itself when it cannot be read.
std::string exif_for_picture(const std::string& exif, int width, int height, double xres, double yres);

// The EXIF block some programs keep in a PNG text chunk ("Raw profile type exif": a name
// line, a length line, then hexadecimal); empty when `text` is not one.
std::string exif_from_raw_profile(std::string_view text);

// The Orientation an EXIF block states (1..8), or 0 when it states none.
int exif_orientation(std::span<const std::uint8_t> exif);

}  // namespace parvula::photo
