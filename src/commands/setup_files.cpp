/*
 * Turns the chosen paths into the queue of the next run. Each media file is measured and given an
 * output path, and the names are made distinct once the list is complete. Settings and queue are
 * stored last, so an early failure leaves the previous ones untouched.
 */
#include <sys/stat.h>

#include <cerrno>

#include "commands/commands.hpp"
#include "commands/state.hpp"
#include "types/os_error.hpp"
#include "utils/media/duration.hpp"
#include "utils/path/output_path.hpp"

namespace parvula {

Result<void> setup_files_compression(const AppHandle& app, const std::string& out_folder_path,
                                     const std::vector<std::string>& file_paths, const CompressionSettings& settings) {
    // A relative folder would put the results wherever the process happens to run.
    if (out_folder_path.empty() || out_folder_path.front() != '/')
        return fail("Output folder must be an absolute path: \"" + out_folder_path + "\"");

    std::vector<CompressibleFile> queue;
    queue.reserve(file_paths.size());
    for (const auto& path : file_paths) {
        struct stat st;
        // One unreadable path fails the whole call; stat follows links, so a link to a regular
        // file passes the next check.
        if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
        if (!S_ISREG(st.st_mode)) continue;
        auto kind = classify_media(path);
        if (kind == MediaKind::none) continue;
        auto size = static_cast<std::uint64_t>(st.st_size);
        bool is_video = kind == MediaKind::video;
        // An unknown duration is judged as 0.0 seconds rather than failing the setup.
        bool is_compressed = is_video ? video_is_compressed(size, get_video_duration(app, path).value_or(0.0))
                                      : image_is_compressed(size);
        queue.push_back({path, get_output_path_custom(path, out_folder_path, is_video), size, is_video, is_compressed});
    }
    make_output_paths_distinct(queue, Numbering::flat, out_folder_path);

    {
        auto stored = COMPRESSION_SETTINGS().lock();
        *stored = settings;
    }
    // The settings lock is already released here, so the two are not held together.
    auto state = COMPRESSION_STATE().lock();
    *state = QueuedRun{out_folder_path, std::move(queue)};
    return {};
}

}  // namespace parvula
