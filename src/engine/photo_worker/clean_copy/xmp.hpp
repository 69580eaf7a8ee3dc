#pragma once
// XMP packets, wherever a file keeps one.
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// Blanks, with spaces, every location property of an XMP packet: whole attributes
// (name="value") and whole elements (<name>...</name>), so that what is left is still the
// same well-formed document less those properties. Any other value, comment or CDATA section
// that gives a position in numbers (a dc:coverage of "48.8584, 2.2945") has its text blanked.
void blank_xmp(Area xmp);

}  // namespace parvula::photo::cleaning
