#pragma once
// What a JPEG's header says about how it was encoded: its size and how coarsely its brightness
// was quantised. Read from the file's first bytes only, with every length checked: the file
// is the user's and may be anything.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace parvula {

struct JpegHeader {
    int width = 0;
    int height = 0;
    // The quantisation table of the first component (brightness), in zigzag order.
    std::array<std::uint16_t, 64> luma{};
};

// The header of the JPEG whose first bytes are `bytes`, or nothing when they are not a JPEG
// or end before its frame header and first component's table.
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> bytes);
// The same for an open file, from its first 256 KiB (read with pread: the offset stays).
std::optional<JpegHeader> read_jpeg_header(int fd);

// The brightness table the photo workers' encoder uses at this quality (1-100), zigzag order.
std::array<std::uint16_t, 64> encoder_luma_table(int quality);

// True when a photo with this header gains nothing from being encoded at `quality` and kept
// at its size: its brightness is quantised at least as coarsely (the table's sum, its mean
// step, is at least the encoder's), so a second encode could only lose detail.
bool coarser_than_encoder(const JpegHeader& header, int quality);

}  // namespace parvula
