#pragma once
// IPTC: the IIM datasets, and Photoshop's image resources that carry them (and XMP).
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// Blanks the location datasets of IPTC-IIM data (City, Sub-location, Province/State, Country
// code and name, Content location code and name): the datasets that stay move up and zeros
// fill the end, which readers pass over.
void clean_iim(Area iim);

// Photoshop's image resources ("8BIM" blocks): the IPTC block and an XMP block.
void clean_resources(Area irb, Findings& f);

}  // namespace parvula::photo::cleaning
