#pragma once
// A JPEG's pixel size read from its header bytes, without decoding it: photos are decoded
// only in the photo workers, and this is enough to tell a whole encoder's output from a torn one.
#include <cstdint>
#include <optional>

namespace parvula {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The size in the frame header of the JPEG open at `fd` (read with pread, so the file offset
// stays), when the file starts as a JPEG, has a frame header with a size above zero, and ends
// with the end-of-image marker. Nothing otherwise.
std::optional<PixelSize> whole_jpeg_size(int fd);

}  // namespace parvula
