#pragma once
// PNG: its chunks, those after IEND as well.
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// Every chunk, those after IEND as well (readers that go on past it find them there too):
// EXIF, XMP and text that says where are cleaned; what does not split into chunks is searched.
// In a window holding the whole file.
void clean_png(Window& w, Findings& f);

}  // namespace parvula::photo::cleaning
