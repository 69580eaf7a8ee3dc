/*
 * Reads a JPEG's size and brightness quantisation table from its leading segments, without
 * decoding pixels, and compares that table with the encoder's own at a given quality. The
 * descriptor overload loads the start of the file and hands it to the span overload, which walks
 * the segments until the scan begins. Both tables are in zigzag order, as the file stores them, so
 * entries at the same index describe the same frequency.
 */
#include "engine/media/jpeg_header.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <vector>

namespace parvula {
namespace {

// A file whose frame header lies beyond this many bytes gives no result.
constexpr std::size_t kHeadBytes = 256 * 1024;

// Natural (row by row) to zigzag positions, as the JPEG standard orders coefficients.
constexpr std::array<int, 64> kZigzagOf = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The encoder's base brightness table (mozjpeg's default, from N. Robidoux's tuning for
// ImageMagick), row by row. A test encodes at each grade and checks it gets exactly the
// table encoder_luma_table() computes from this one.
constexpr std::array<int, 64> kEncoderBase = {
    16, 16, 16, 18, 25,  37,  56,  85,  16, 17, 20, 27, 34, 40,  53,  75,  16, 20, 24, 31, 43, 62,
    91, 135, 18, 27, 31, 40, 53, 74, 106, 156, 25, 34, 43, 53, 69, 94, 131, 189, 37, 40, 62, 74,
    94, 124, 169, 238, 56, 53, 91, 106, 131, 169, 226, 311, 85, 75, 135, 156, 189, 238, 311, 418};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool is_frame_marker(std::uint8_t m) {
    // SOF0-SOF15, less DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

}  // namespace

std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return std::nullopt;
    JpegHeader h;
    // Kept by slot until the walk ends, since the frame names its table by slot number and a later
    // definition replaces an earlier one.
    std::array<std::optional<std::array<std::uint16_t, 64>>, 4> tables;
    int first_table = -1;  // the table the first component of the frame uses
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xff) return std::nullopt;
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field; reading one would take the next
        // segment's bytes for a length.
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) break;  // end of image, start of scan
        // The length counts its own two bytes: 67 leaves a 65-byte body, which is one 8-bit table
        // with its leading precision and slot byte.
        const std::size_t length = be16(&b[at + 2]);
        if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
        const std::uint8_t* body = &b[at + 4];
        const std::size_t size = length - 2;
        if (marker == 0xdb) {
            // One segment may hold several tables back to back, each 65 bytes long with 8-bit
            // entries or 129 with 16-bit ones.
            for (std::size_t i = 0; i < size;) {
                const int precision = body[i] >> 4, slot = body[i] & 0x0f;
                const std::size_t entry = precision == 0 ? 1 : 2;
                if (precision > 1 || slot > 3 || i + 1 + 64 * entry > size) return std::nullopt;
                std::array<std::uint16_t, 64> t{};
                for (std::size_t k = 0; k < 64; ++k)
                    t[k] = entry == 1 ? body[i + 1 + k] : be16(&body[i + 1 + 2 * k]);
                tables[static_cast<std::size_t>(slot)] = t;
                i += 1 + 64 * entry;
            }
        } else if (is_frame_marker(marker)) {
            if (size < 6) return std::nullopt;
            h.height = be16(body + 1);
            h.width = be16(body + 3);
            const int components = body[5];
            if (components < 1 || size < 6 + 3 * static_cast<std::size_t>(components)) return std::nullopt;
            // Components take three bytes each from body[6]: identifier, sampling factors, table
            // slot. One component therefore needs a body of at least 9 bytes.
            first_table = body[6 + 2] & 0x0f;
            if (first_table > 3) return std::nullopt;
        }
        at += 2 + length;
    }
    if (first_table < 0 || h.width <= 0 || h.height <= 0 || !tables[static_cast<std::size_t>(first_table)])
        return std::nullopt;
    h.luma = *tables[static_cast<std::size_t>(first_table)];
    return h;
}

std::optional<JpegHeader> read_jpeg_header(int fd) {
    std::vector<std::uint8_t> head(kHeadBytes);
    std::size_t got = 0;
    while (got < head.size()) {
        // Reading at explicit offsets leaves the descriptor's own position unchanged. A short read
        // continues from where it ended; an error stops the loop like end of file, and the bytes
        // already read are still parsed.
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return read_jpeg_header(head);
}

std::array<std::uint16_t, 64> encoder_luma_table(int quality) {
    // The IJG scaling every libjpeg uses, limited to baseline's 8-bit steps.
    quality = std::clamp(quality, 1, 100);
    // Quality 75 gives scale 50, turning a base step of 16 into (800 + 50) / 100 = 8. Quality 100
    // gives scale 0, where the lower clamp keeps every step at 1 instead of 0.
    const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<std::uint16_t, 64> t{};
    for (std::size_t i = 0; i < 64; ++i) {
        const long v = std::clamp((kEncoderBase[i] * scale + 50) / 100, 1L, 255L);
        t[static_cast<std::size_t>(kZigzagOf[i])] = static_cast<std::uint16_t>(v);
    }
    return t;
}

bool coarser_than_encoder(const JpegHeader& header, int quality) {
    const auto grade = encoder_luma_table(quality);
    const auto sum = [](const std::array<std::uint16_t, 64>& t) { return std::accumulate(t.begin(), t.end(), 0L); };
    // Larger steps discard more detail, so the larger sum counts as coarser overall even if some
    // single steps are finer. Equal sums also return true.
    return sum(header.luma) >= sum(grade);
}

}  // namespace parvula
