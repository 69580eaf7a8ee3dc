#pragma once
// The kinds of file copy cleaning knows, and one round of cleaning a file as one of them:
// the dispatch behind plan_location_removal, which the fuzz target also drives with each kind.
#include "engine/photo_worker/clean_copy/clean_copy.hpp"

namespace parvula::photo::cleaning {

enum class Kind { jpeg, png, webp, isobmff, tiff, bigtiff, other };

// What a file is, known by its first bytes whatever it is called.
Kind kind_of(const ByteSource& file);

// One round of cleaning the file as one of `kind`, whatever its first bytes say: the patches,
// or why it cannot be cleaned.
LocationPlan plan_once(const ByteSource& file, Kind kind);

}  // namespace parvula::photo::cleaning
