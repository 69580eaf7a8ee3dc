#include <sys/stat.h>

#include <cerrno>

#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"
#include "engine/types/error.hpp"
#include "engine/media/video_measure.hpp"
#include "engine/media/mark.hpp"
#include "engine/paths/output_path.hpp"

namespace parvula {

namespace {

// U+FFFD, which the window puts in place of bytes that are not UTF-8 when it hands a
// chosen file's name to the page.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

Result<void> setup_files_compression(Engine& engine, const AppHandle& app, const std::string& out_folder_path,
                                     const std::vector<std::string>& file_paths, const CompressionSettings& settings,
                                     Preparation preparation) {
    // A relative folder would put the results wherever the process happens to run.
    if (out_folder_path.empty() || out_folder_path.front() != '/')
        return fail(Error::invalid("Output folder must be an absolute path: \"" + out_folder_path + "\""));

    std::vector<CompressibleFile> queue;
    queue.reserve(file_paths.size());
    for (const auto& path : file_paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            int e = errno;
            // A name that was not UTF-8 reached us as text with replacement characters and
            // cannot be opened by it. Listed as failed with the reason rather than failing
            // the whole list or vanishing.
            auto kind = classify_media(path);
            if (e == ENOENT && kind != MediaKind::none && path.find(kReplacementCharacter) != std::string::npos) {
                bool is_video = kind == MediaKind::video;
                CompressibleFile refused{path, get_output_path_custom(path, out_folder_path, is_video), 0, is_video, false};
                refused.refusal = kUndecodableNameInList;
                queue.push_back(std::move(refused));
                continue;
            }
            return fail(Error::io(e));
        }
        if (!S_ISREG(st.st_mode)) continue;
        auto kind = classify_media(path);
        if (kind == MediaKind::none) continue;
        auto size = static_cast<std::uint64_t>(st.st_size);
        bool is_video = kind == MediaKind::video;
        // A result of an earlier run is copied as it is, and needs no probe.
        const bool marked = has_parvula_mark(path);
        const VideoMeasure measure = is_video && !marked ? measure_video(app, path) : VideoMeasure{};
        double duration = measure.duration.value_or(0.0);
        bool is_compressed = marked || (is_video ? video_is_compressed(size, duration) : image_is_compressed(size));
        auto output = get_output_path_custom(path, out_folder_path, output_extension(path, is_video, is_compressed));
        CompressibleFile file{path, std::move(output), size, is_video, is_compressed};
        if (duration > 0) file.duration_seconds = duration;
        file.pixels = measure.pixels;
        file.probe = measure.probe;
        file.marked = marked;
        queue.push_back(std::move(file));
    }
    make_output_paths_distinct(queue, Numbering::flat, out_folder_path);

    // A setup superseded by a newer scan or setup stores nothing: the page has moved on.
    engine.store_prepared_queue(preparation, out_folder_path, std::move(queue), &settings);
    return {};
}

}  // namespace parvula
