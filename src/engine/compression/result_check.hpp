#pragma once
// The check a result passes before its original may go to the Trash: it must be a whole
// file of its kind. Photos are not decoded here (only the photo workers do that): a JPEG's
// header gives its pixel size, and a torn file lacks its end marker. A video's duration must
// be its original's within a frame.
#include <string>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"
#include "engine/types/result.hpp"

namespace parvula {

// `original` is the queued input the result was made from, as measured at its turn (its
// duration and frame rate are not probed again). The error is a sentence for people.
Result<void> check_result(const AppHandle& app, const std::string& result_path, const CompressibleFile& original);

// How far a video result's duration may be from its original's: one frame, at the original's
// rate or at the slowest rate a result is given, whichever is longer (the audio may end up to
// a frame later than before, and a reduced video may have fewer frames per second).
double duration_tolerance(double original_frame_rate);

}  // namespace parvula
