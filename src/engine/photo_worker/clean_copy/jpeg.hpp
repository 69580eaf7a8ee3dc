#pragma once
// JPEG: the segments of the main picture and of any picture stored after it.
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// EXIF (APP1), XMP and extended XMP (APP1), Photoshop's IPTC (APP13) and comments that say
// where, in a window holding the whole file.
void clean_jpeg(Window& w, Findings& f);

}  // namespace parvula::photo::cleaning
