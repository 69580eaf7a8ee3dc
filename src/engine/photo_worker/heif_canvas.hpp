#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace parvula::photo {

struct Canvas {
    std::uint64_t width = 0, height = 0;
};

std::optional<Canvas> heif_primary_canvas(std::span<const std::uint8_t> file);

}  // namespace parvula::photo
