#pragma once
// A HEIF file's metadata items: Exif and XMP, wherever iloc puts them.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// The Exif and XMP items of a 'meta' box (its body in `meta`, read from `meta_at` in the file),
// each read into a window of its own; those that change are added to `windows`.
void clean_items(const ByteSource& file, std::uint64_t meta_at, Area meta, std::vector<std::unique_ptr<Window>>& windows,
                 Findings& f);

}  // namespace parvula::photo::cleaning
