#pragma once
// An ISO base media file (MP4, MOV, HEIF/HEIC) box by box from its start: each metadata box is
// read into a window of its own and handed to the film or HEIF cleaner, and a film's tracks
// are checked.
#include <memory>
#include <vector>

#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

// The windows whose bytes changed are added to `windows`.
void clean_isobmff(const ByteSource& file, std::vector<std::unique_ptr<Window>>& windows, Findings& f);

}  // namespace parvula::photo::cleaning
