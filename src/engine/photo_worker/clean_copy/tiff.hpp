#pragma once
// EXIF as TIFF lays it out: a header and directories of tagged values. A TIFF file is one.
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// Every directory of the block: the chain from IFD0 (IFD1, where a thumbnail is described,
// and any after it), and the EXIF, interoperability and sub-image directories each points to,
// each once. An EXIF block that no reader can open is left as it is.
void clean_tiff(Area block, Findings& f);

// An EXIF block that may start with "Exif\0\0" before its TIFF header.
void clean_exif_block(Area block, Findings& f);

}  // namespace parvula::photo::cleaning
