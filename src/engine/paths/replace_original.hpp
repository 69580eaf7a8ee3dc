#pragma once
// "Replace originals": a finished result takes its original's place. The result is written
// in a work folder inside the original's own folder (so the last move is a rename on one file
// system), flushed to disk and checked by the caller; then the original goes to the Trash;
// then the result is moved to the original's name with the result's extension, never over
// anything ("_n" when the name was taken meanwhile). When the Trash does not take the
// original, it stays, and the result is placed beside it under a free name. Nothing is
// deleted outright.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/os/trash.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// What tells one file from another that took its name, or from itself once changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const struct stat& st);
// Of what is at `path` now (a link itself, not followed); nothing when there is nothing.
std::optional<FileIdentity> identity_at(const std::string& path);

// An original this run moved to the Trash, and the result that took its place.
struct ReplacedOriginal {
    TrashedFile original;
    std::string result_path;
    FileIdentity result;  // as written: put_originals_back removes only this very file

    bool operator==(const ReplacedOriginal&) const = default;
};

struct Replacement {
    std::string placed;                        // where the result now is
    std::optional<ReplacedOriginal> replaced;  // when its original went to the Trash
    std::optional<std::string> note;           // why the original stayed, in words for people
};

// The original's folder and name, with the result's extension: "a/IMG_2.HEIC" → "a/IMG_2.jpg".
std::string in_place_path(std::string_view original_path, std::string_view ext);

// Makes the scratch result of `index` in `output` (a work folder in the original's folder)
// take the place of the original at `original_path`, which must still be the file that was
// read (`original_as_read`). The result must already have its final bytes, dates and checks.
// Fails, with the original where it was and nothing placed, when the result cannot be
// flushed or placed.
Result<Replacement> replace_original(const RunOutput& output, std::size_t index, std::string_view ext,
                                     const std::string& original_path, const FileIdentity& original_as_read);

inline constexpr const char* kOriginalChangedMeanwhile = "it was changed while its result was being made";

}  // namespace parvula
