#pragma once
// Where each queued file's result goes. Fixed when the queue is built, never when the file
// is processed.
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/records.hpp"

namespace parvula {

// Whether anything is at `path` (for a link: at what it names); a name taken, for a new one.
bool exists(const std::string& path);

// The n-th numbered alternative to a name: stem + "_" + n + "." + extension.
std::string numbered_name(std::string_view stem, std::uint64_t n, std::string_view ext);

// "mp4" for a video, "jpg" for anything else.
std::string_view result_extension(bool is_video);

// The extension a queued file's result gets: the encoder's ("jpg", "mp4"), or for a file
// that is copied as it is, its own as written ("download.webp" stays a ".webp", "A.JPEG" an
// ".JPEG"), so that the name still says what the bytes are.
std::string output_extension(std::string_view input_path, bool is_video, bool is_copied);

// File runs: flat in `output_folder`, named after the input's stem, numbered "_n" while the
// name is taken on disk (links followed).
std::string get_output_path_custom(std::string_view input_path, std::string_view output_folder, bool is_video);
std::string get_output_path_custom(std::string_view input_path, std::string_view output_folder, std::string_view ext);

// Folder runs: the input's place below `root` mirrored below `output_folder`, with the
// result extension. Only the leading root is replaced; an input outside the root (which a
// walk never yields) goes flat into the output folder rather than next to itself.
std::string get_output_path(std::string_view input_path, std::string_view output_folder, std::string_view root,
                            bool is_video);
std::string get_output_path(std::string_view input_path, std::string_view output_folder, std::string_view root,
                            std::string_view ext);

// The n-th numbered alternative to a file's natural output path.
enum class Numbering {
    flat,    // output folder + input stem + "_n" (file runs)
    in_place // the natural path's own folder and stem + "_n" (folder runs)
};

// Gives every queued file an output path that no other file of the queue has. The first
// file to claim a name keeps it; later ones are numbered "_1", "_2"... skipping every
// natural name of the queue (so a numbered name never takes another input's own name),
// every name already handed out, and anything that exists on disk.
void make_output_paths_distinct(std::vector<CompressibleFile>& files, Numbering numbering,
                                std::string_view output_folder);

}  // namespace parvula
