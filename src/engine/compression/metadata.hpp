#pragma once
// What a result keeps of its input besides the picture. FFmpeg writes a JPEG without the
// photo's EXIF, so every result would lose its capture date, camera and exposure and sort by
// the day it was compressed; and every new file is dated now. These steps put both back.
// Location is never carried over: compressed copies are often made to be shared, and where a
// photo was taken should not travel with them unnoticed.
//
// Neither step throws, and neither fails the file: a failure is only a reason for the log.
#include <string>

#include "engine/types/result.hpp"

namespace parvula {

enum class PhotoMetadata {
    kept,  // the EXIF is in the result
    none,  // the input held no EXIF worth keeping; the result was not touched
};

// Copies the EXIF of the photo open at `input_fd` (JPEG, PNG, WebP or HEIC) into the
// finished JPEG at `result_path`, which must be a file of our own (not yet in the output
// folder). Left out: every GPS tag and the embedded thumbnail. Orientation becomes 1 where
// the pixels were turned upright on the way (a JPEG, whose orientation FFmpeg applies when
// decoding it, and a HEIC, whose rotation libheif applies); a PNG or WebP reaches the result
// as stored, so its orientation still holds and is kept. The pixel dimensions recorded in
// the EXIF become the result's. The input's ICC profile goes in too, when the encode left the
// result without one. The error is a plain reason.
Result<PhotoMetadata> keep_photo_metadata(int input_fd, const std::string& result_path);

// Puts an ICC profile into the finished JPEG at `result_path` (a file of our own). The error
// is a plain reason.
Result<void> embed_colour_profile(const std::string& result_path, const std::string& icc);

// Gives the file at `result_path` (not followed if it is a link) the modification time of
// the file open at `input_fd`. The error is the operating system's text.
Result<void> keep_modification_time(int input_fd, const std::string& result_path);

}  // namespace parvula
