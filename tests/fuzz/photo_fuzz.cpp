// Fuzz target: any bytes go through the photo worker's pipeline, as a worker would take them
// from a file. Nothing may crash, hang or overflow; what comes out must keep the pipeline's
// promises: a whole JPEG no larger than the pixel limit, or a failure that says why. The
// limit is small so that each input stays quick.
//
//   build/sanitize/tests/fuzz/photo_fuzz -runs=100000 NEW_CORPUS tests/fuzz/photo_corpus
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "engine/photo_worker/heif_canvas.hpp"
#include "engine/photo_worker/pipeline.hpp"

using namespace parvula::photo;

namespace {

constexpr std::uint64_t kMaxPixels = 4'000'000;

void check(bool promise) {
    if (!promise) std::abort();
}

// Width x height from the frame header of a JPEG the pipeline wrote; nullopt when there is
// none before the scan.
std::optional<std::uint64_t> jpeg_pixels(std::span<const std::uint8_t> jpeg) {
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = jpeg[pos + 1];
        const std::size_t length = std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > jpeg.size()) return std::nullopt;
            const std::uint64_t height = std::uint64_t(jpeg[pos + 5]) << 8 | jpeg[pos + 6];
            const std::uint64_t width = std::uint64_t(jpeg[pos + 7]) << 8 | jpeg[pos + 8];
            return width * height;
        }
        if (marker == 0xDA || length < 2) return std::nullopt;
        pos += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check(start_photo_library());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const EncodeSettings settings{.quality = 75, .reduce = false, .max_pixels = kMaxPixels};
    auto result = encode_photo_to_memory(input, settings);

    // A HEIF whose primary image is over the limit, by the size its own boxes give, is never
    // decoded into a result.
    if (auto canvas = heif_primary_canvas(input); canvas && canvas->width > kMaxPixels / canvas->height)
        check(!result);

    if (!result) {
        const auto& failure = result.error();
        check(failure.kind == parvula::ErrorKind::unreadable_photo ||
              failure.kind == parvula::ErrorKind::too_many_pixels);
        return 0;
    }
    const auto& jpeg = result.value();
    check(jpeg.size() >= 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[jpeg.size() - 2] == 0xFF &&
          jpeg[jpeg.size() - 1] == 0xD9);
    auto pixels = jpeg_pixels(jpeg);
    check(pixels && *pixels > 0 && *pixels <= kMaxPixels);
    return 0;
}
