#pragma once
// WebP: its RIFF chunks.
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// The EXIF and XMP chunks, in a window holding the whole file.
void clean_webp(Window& w, Findings& f);

}  // namespace parvula::photo::cleaning
