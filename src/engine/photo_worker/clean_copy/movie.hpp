#pragma once
// A film's metadata boxes (MP4, MOV): '©xyz', 'loci', the location keys of a 'keys' table and
// their 'ilst' values, QuickTime's text items, XMP in 'XMP_' and XMP 'uuid' boxes.
#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// The boxes of a container ('moov', 'udta', 'moof' and those inside), to `depth` levels.
void clean_movie_boxes(Area container, Findings& f, int depth);

// A 'meta' box of a film: its 'keys' names each 'ilst' item; the location keys' items become
// 'free' and the keys' names zeros. QuickTime's 'meta' has no version and flags, the ISO one has.
void clean_movie_meta(Area meta, Findings& f, int depth);

}  // namespace parvula::photo::cleaning
