#pragma once
// The size a HEIF/HEIC file says its primary image has, read from the file's boxes before any
// decoder sees it: a grid of small tiles may promise a canvas far larger than any of its
// tiles, and the decoder allocates that canvas whole.
#include <cstdint>
#include <optional>
#include <span>

namespace parvula::photo {

struct Canvas {
    std::uint64_t width = 0, height = 0;
};

// The size the primary image of a HEIF/HEIC file decodes to, read from the file's own boxes:
// for a 'grid' or 'iovl' primary item, its canvas (output_width x output_height from the
// item's data, found through iloc, construction method 0 = file offset or 1 = idat);
// otherwise its 'ispe'. An 'iden' primary item (the image turned or cropped) is followed to
// the item it derives from, which the decoder decodes whole first: the larger of the sizes
// met on the way. nullopt when the boxes cannot be read (nor a size of zero).
std::optional<Canvas> heif_primary_canvas(std::span<const std::uint8_t> file);

}  // namespace parvula::photo
