#pragma once
// What a result keeps of its input besides the picture: its date. Every new file is dated
// now, so results would sort by the day they were compressed. (A photo's EXIF is carried by
// the photo worker, which writes the result.) Nothing here throws or fails the file: a
// failure is only a reason for the log.
#include <string>

#include "engine/types/result.hpp"

namespace parvula {

// Gives the file at `result_path` (not followed if it is a link) the modification time of
// the file open at `input_fd`. The error is the operating system's text.
Result<void> keep_modification_time(int input_fd, const std::string& result_path);

}  // namespace parvula
