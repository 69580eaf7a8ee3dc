#pragma once
// HEIC photos reach FFmpeg as a temporary JPEG made by the system's HEIC converter.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "types/records.hpp"

namespace parvula {

// Converts with `heif-convert INPUT JPEG` (found on the executable search path). Failure:
// IoError when it cannot start, else CommandFailed with its standard error text.
CompressionOutcome heic_to_jpg(std::string_view input_path, std::string_view jpeg_path);

// A private folder, created exclusively beside the output file, that holds the temporary
// JPEG. Nothing of the user's can be inside it, so converting into it can never write over
// an existing file, and clearing it can never delete one. Cleared when it goes out of scope
// if remove() was not called.
class HeicScratch {
public:
    static Result<HeicScratch, std::error_code> create(std::string_view output_path);
    HeicScratch(HeicScratch&& other) noexcept;
    HeicScratch& operator=(HeicScratch&&) = delete;
    ~HeicScratch();

    // The temporary JPEG: the output's stem + "_tmp.jpg" ("temp.jpg" without a stem).
    const std::string& jpeg_path() const { return jpeg_; }
    const std::string& folder() const { return folder_; }
    // Deletes the temporary JPEG (an error if that fails) and then the folder with anything
    // else the converter left in it.
    Result<void, std::error_code> remove();

private:
    HeicScratch(std::string folder, std::string jpeg) : folder_(std::move(folder)), jpeg_(std::move(jpeg)) {}
    std::string folder_;
    std::string jpeg_;
};

}  // namespace parvula
