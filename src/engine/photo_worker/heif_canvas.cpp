#include "engine/photo_worker/heif_canvas.hpp"

namespace parvula::photo {

std::optional<Canvas> heif_primary_canvas(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace parvula::photo
