#pragma once
// HEIC photos reach FFmpeg as a lossless picture of their primary image, decoded with
// libheif into a private folder beside the output.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/types/records.hpp"

namespace parvula {

// Decodes the primary image of the HEIC file open at `input_fd` (rotation and mirroring
// applied, as a viewer shows it) and writes it to `image_path` as a binary PPM, which
// FFmpeg then encodes to the JPEG. A file holding several images (a burst, a depth map)
// gives its primary one. Failure: CommandFailed with libheif's text for an unreadable file,
// IoError when the picture cannot be written. A primary image above the photo pixel limit
// (kMaxImagePixels) is refused before it is decoded. The picture's colour profile (its own,
// or one made from its nclx numbers; empty for sRGB) goes to `colour_profile`: the PPM
// cannot hold it.
CompressionOutcome heic_to_jpg(int input_fd, const std::string& image_path, std::string* colour_profile = nullptr);

// A private folder, created exclusively beside the output file, that holds the decoded
// picture. Nothing of the user's can be inside it, so decoding into it can never write over
// an existing file, and clearing it can never delete one. Cleared when it goes out of scope
// if remove() was not called.
class HeicScratch {
public:
    static Result<HeicScratch, std::error_code> create(std::string_view output_path);
    HeicScratch(HeicScratch&& other) noexcept;
    HeicScratch& operator=(HeicScratch&&) = delete;
    ~HeicScratch();

    // The decoded picture. A short fixed name, so that it fits however long the output's is.
    const std::string& image_path() const { return image_; }
    const std::string& folder() const { return folder_; }
    // Deletes the picture (an error if that fails) and then the folder with anything else
    // left in it.
    Result<void, std::error_code> remove();

private:
    HeicScratch(std::string folder, std::string image) : folder_(std::move(folder)), image_(std::move(image)) {}
    std::string folder_;
    std::string image_;
};

}  // namespace parvula
