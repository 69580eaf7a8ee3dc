#pragma once
// One photo, decoded and encoded to JPEG inside a photo worker process: JPEG, PNG, WebP or
// HEIC in, a progressive JPEG with optimised tables out. Upright pixels (Orientation 1), the
// EXIF without GPS, maker notes and thumbnail, the colour profile kept; never the photo's XMP or
// IPTC, only Parvula's mark as XMP. Never linked into the application
// itself: whatever a hostile file does to the decoders, it does to a worker.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/types/error.hpp"
#include "engine/types/result.hpp"

namespace parvula::photo {

struct EncodeSettings {
    int quality = 80;             // IJG quality, 1..100
    bool reduce = false;          // the reducing size rule instead of the original size
    int long_side = 0;            // otherwise, when above 0: the longer side at most this many pixels
    std::uint64_t max_pixels = 100'000'000;  // a picture above this many pixels is refused
    bool keep_location = false;   // the GPS position and the maker's notes stay in the EXIF
    // Parvula's mark as an XMP packet (engine/media/mark.hpp), its length field still 0: the
    // result carries it, with its own length written in. None when empty.
    std::string mark_packet;
};

// Readies the image library for this process: loaders other than JPEG, PNG, WebP and HEIC
// are blocked, one thread per photo, large buffers from fresh pages. Call once, before
// anything else here and before the process is sealed. False when the library cannot start.
bool start_photo_library();

// Encodes the photo held in `input` to a JPEG in memory. Fails as unreadable_photo (not a
// photo, damaged, or in a format we do not read; the decoder's or encoder's own words as
// detail) or as too_many_pixels (above EncodeSettings::max_pixels, found before decoding).
Result<std::vector<std::uint8_t>> encode_photo_to_memory(std::span<const std::uint8_t> input,
                                                         const EncodeSettings& settings);

}  // namespace parvula::photo
