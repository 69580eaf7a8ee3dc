/*
 * Builds result paths in two stages. First each input gets a natural path, either flat in the
 * output folder or mirrored below it, without regard to the other inputs. Then
 * make_output_paths_distinct compares the whole queue and numbers the later claimants of a shared
 * path, so it has to run once all natural paths are set.
 */
#include "engine/paths/output_path.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include "engine/types/text.hpp"

namespace parvula {

namespace {

std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

// Inputs without a stem, or with one that is not valid UTF-8, all become "unknown", so they can
// collide with each other and rely on numbering.
std::string stem_text(std::string_view input_path) {
    auto stem = file_stem_of(input_path);
    if (!stem || !is_valid_utf8(*stem)) return "unknown";
    return std::string(*stem);
}


// Replaces the extension of the last component, or appends one when it has none.
std::string with_extension(std::string path, std::string_view ext) {
    if (auto old = extension_of(path)) {
        // extension_of points into `path`'s last component; it ends where the text ends
        // unless the path has trailing slashes.
        auto name = file_name_of(path);
        auto name_end = static_cast<std::size_t>(name.data() - path.data()) + name.size();
        auto ext_begin = static_cast<std::size_t>(old->data() - path.data());
        // For "out/a.png", ext_begin is 6 and name_end 9: "png" is replaced, while the dot before
        // it and any slashes after it stay.
        path.replace(ext_begin, name_end - ext_begin, ext);
        return path;
    }
    auto name = file_name_of(path);
    if (name.empty()) return path + "." + std::string(ext);
    auto name_end = static_cast<std::size_t>(name.data() - path.data()) + name.size();
    path.insert(name_end, "." + std::string(ext));
    return path;
}

// Folder and stem of a path, split at its last component.
std::pair<std::string_view, std::string_view> folder_and_stem(std::string_view path) {
    // The folder part keeps its trailing slash, which join does not double: "out/a.jpg" splits
    // into "out/" and "a".
    auto name = file_name_of(path);
    std::string_view folder = path.substr(0, static_cast<std::size_t>(name.data() - path.data()));
    auto stem = file_stem_of(path);
    return {folder, stem ? *stem : name};
}

}  // namespace

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string numbered_name(std::string_view stem, std::uint64_t n, std::string_view ext) {
    return std::string(stem) + "_" + std::to_string(n) + "." + std::string(ext);
}

std::string_view result_extension(bool is_video) { return is_video ? "mp4" : "jpg"; }

std::string output_extension(std::string_view input_path, bool is_video, bool is_copied) {
    if (is_copied) {
        // A copied file with no extension of its own, or one that is not valid UTF-8, falls
        // through to the usual "mp4" or "jpg".
        if (auto own = extension_of(input_path); own && is_valid_utf8(*own)) return std::string(*own);
    }
    return std::string(result_extension(is_video));
}

std::string get_output_path_custom(std::string_view input_path, std::string_view output_folder, bool is_video) {
    return get_output_path_custom(input_path, output_folder, result_extension(is_video));
}

std::string get_output_path_custom(std::string_view input_path, std::string_view output_folder, std::string_view ext) {
    auto stem = stem_text(input_path);
    auto candidate = join(output_folder, stem + "." + std::string(ext));
    // Only the disk is checked: with "a.jpg" and "a_1.jpg" there, the answer is "a_2.jpg", and a
    // second input with the same stem gets that same answer until something is written.
    for (std::uint64_t n = 1; exists(candidate); ++n) candidate = join(output_folder, numbered_name(stem, n, ext));
    return candidate;
}

std::string get_output_path(std::string_view input_path, std::string_view output_folder, std::string_view root,
                            bool is_video) {
    return get_output_path(input_path, output_folder, root, result_extension(is_video));
}

std::string get_output_path(std::string_view input_path, std::string_view output_folder, std::string_view root,
                            std::string_view ext) {
    // A root given with trailing slashes still marks a whole component.
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    std::string out;
    // The character after the root must be a slash: with root "/in" and output "/out",
    // "/in/x/a.png" becomes "/out/x/a.jpg", but "/input/a.png" is outside and becomes
    // "/out/a.jpg".
    bool below_root = input_path.substr(0, root.size()) == root &&
                      (input_path.size() == root.size() || input_path[root.size()] == '/' || root == "/");
    if (below_root) {
        out = std::string(output_folder);
        auto rest = input_path.substr(root.size());
        // Below "/" the rest has lost its leading slash, so join supplies one; for other roots the
        // rest still begins with it.
        if (root == "/") out = join(output_folder, rest);
        else out += rest;
    } else {
        out = join(output_folder, file_name_of(input_path));
    }
    return with_extension(std::move(out), ext);
}

void make_output_paths_distinct(std::vector<CompressibleFile>& files, Numbering numbering,
                                std::string_view output_folder) {
    std::unordered_set<std::string> natural;
    natural.reserve(files.size());
    bool any_duplicate = false;
    // The insert runs for every file even after a duplicate is found, because natural must hold
    // the complete set for the numbering below.
    for (const auto& f : files) any_duplicate |= !natural.insert(f.output_path).second;
    if (!any_duplicate) return;

    std::unordered_set<std::string> given;
    given.reserve(files.size());
    for (auto& f : files) {
        // The first file with a path passes here unchanged. For "a.jpg", "a.jpg", "a_1.jpg" the
        // second file becomes "a_2.jpg", since "a_1.jpg" is the third one's natural name.
        if (given.insert(f.output_path).second) continue;
        std::string ext(extension_of(f.output_path).value_or(result_extension(f.is_video)));
        std::string folder, stem;
        if (numbering == Numbering::flat) {
            folder = output_folder;
            // Starting from the input's stem avoids stacked numbers: a shared "a_1.jpg" made from
            // "a.png" moves on to "a_2.jpg", not "a_1_1.jpg".
            stem = stem_text(f.input_path);
        } else {
            auto [fo, st] = folder_and_stem(f.output_path);
            folder = fo;
            stem = st;
        }
        for (std::uint64_t n = 1;; ++n) {
            auto candidate = join(folder, numbered_name(stem, n, ext));
            if (natural.count(candidate) || given.count(candidate) || exists(candidate)) continue;
            f.output_path = candidate;
            given.insert(std::move(candidate));
            break;
        }
    }
}

}  // namespace parvula
