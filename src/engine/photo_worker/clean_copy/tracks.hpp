#pragma once
// A film's own tracks other than pictures and sound, which may carry a position that cannot
// be taken out in place.
#include "engine/photo_worker/clean_copy/window.hpp"
#include "engine/photo_worker/isobmff.hpp"

namespace parvula::photo::cleaning {

// The tracks of a film other than pictures and sound (subtitles, chapters, timed metadata,
// data such as an action camera's GPS): a track whose samples or sample descriptions carry a
// position cannot be cleaned in place, and the film is refused. Samples may also lie in
// fragments, whose media data is then searched whole.
void check_tracks(const ByteSource& file, isobmff::Bytes moov, Findings& f);

}  // namespace parvula::photo::cleaning
