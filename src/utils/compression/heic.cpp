/*
 * Converts a HEIC photo to JPEG with an external program and manages the private folder that holds
 * the result. The folder has to be created first, since its path is where the conversion writes;
 * remove() then deletes it and reports a failure, while the destructor clears it silently. A
 * non-empty folder_ marks ownership, so moving and remove() both empty it.
 */
#include "utils/compression/heic.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "types/text.hpp"
#include "utils/compression/tool_runner.hpp"

namespace parvula {

namespace {

std::error_code os_error(int e) { return {e, std::generic_category()}; }

// Deletes every entry of a folder we created ourselves, then the folder.
void clear_private_folder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            std::vector<std::string> names;
            while (dirent* e = readdir(dir)) {
                std::string_view name = e->d_name;
                if (name != "." && name != "..") names.emplace_back(name);
            }
            // Names are collected first because deleting while reading a directory can upset the
            // listing.
            for (const auto& name : names) unlinkat(dirfd(dir), name.c_str(), 0);
            closedir(dir);
        } else {
            close(fd);
        }
    }
    rmdir(folder.c_str());
}

}  // namespace

CompressionOutcome heic_to_jpg(std::string_view input_path, std::string_view jpeg_path) {
    // The "./" put before a relative path keeps a name such as "-a.heic" from being read as an
    // option.
    auto run = run_captured("heif-convert", {plain_file_arg(input_path), plain_file_arg(jpeg_path)}, true);
    if (!run) return fail(CompressionError(IoError{run.error()}));
    if (!run->exited_zero()) return fail(CompressionError(CommandFailed{to_utf8_lossy(run->err)}));
    return {};
}

Result<HeicScratch, std::error_code> HeicScratch::create(std::string_view output_path) {
    auto name = file_name_of(output_path);
    // The name is a view into output_path, so the pointer difference is the length of the folder
    // part: 5 for "/out/a.jpg", giving "/out/".
    std::string parent(output_path.substr(0, static_cast<std::size_t>(name.data() - output_path.data())));
    if (parent.empty()) parent = "./";
    // mkdtemp creates the folder with O_EXCL semantics under a fresh random name.
    std::string templ = parent + (parent.back() == '/' ? "" : "/") + ".parvula-heic-XXXXXX";
    // mkdtemp writes the random letters into templ itself, which from here on names the real
    // folder.
    if (!mkdtemp(templ.data())) return fail(os_error(errno));
    auto stem = file_stem_of(output_path);
    std::string file = stem ? std::string(*stem) + "_tmp.jpg" : "temp.jpg";
    return HeicScratch(templ, templ + "/" + file);
}

HeicScratch::HeicScratch(HeicScratch&& other) noexcept
    : folder_(std::move(other.folder_)), jpeg_(std::move(other.jpeg_)) {
    // A moved-from string need not be empty; without this the old object's destructor could delete
    // the folder.
    other.folder_.clear();
}

HeicScratch::~HeicScratch() {
    if (!folder_.empty()) clear_private_folder(folder_);
}

Result<void, std::error_code> HeicScratch::remove() {
    std::string folder = std::move(folder_);
    folder_.clear();
    // errno is saved before the clearing below can overwrite it; the folder is cleared even when
    // this deletion fails.
    int err = unlink(jpeg_.c_str()) == 0 ? 0 : errno;
    clear_private_folder(folder);
    if (err != 0) return fail(os_error(err));
    return {};
}

}  // namespace parvula
