#pragma once
// Bodies of the page's commands. Each runs on a worker thread and returns its value or the
// message text the page receives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"
#include "engine/types/result.hpp"

namespace parvula {

// Bytes of every regular file below the folder; symbolic links are not followed.
Result<std::uint64_t> get_folder_size(const std::string& folder_path);

// Walks the folder, emits "folder-scan:progress" per regular file and queues its media.
// The ticket is taken when the scan is asked for (see Engine::begin_scan).
Result<FolderStats> scan_folder(Engine& engine, const AppHandle& app, const std::string& folder_path,
                                ScanTicket ticket);

// The same, for a caller that has no earlier request to keep in order: the ticket is taken now.
inline Result<FolderStats> scan_folder(Engine& engine, const AppHandle& app, const std::string& folder_path) {
    return scan_folder(engine, app, folder_path, engine.begin_scan());
}

// The whole scan behind scan_folder: names the output folder, walks, and stores the queue
// unless the walk failed, the scan was stopped, or a newer scan or setup was asked for.
Result<FolderStats> scan_folder_action(Engine& engine, const AppHandle& app, const std::string& folder_path,
                                       ScanTicket ticket);

// Walks one folder depth-first, appending its media to `queue`; returns its counts, or the
// first error met. A raised `stop` ends it early with the counts so far.
Result<FolderStats> walk_folder(const std::string& folder_path, const AppHandle& app,
                                std::vector<CompressibleFile>& queue, const std::string& root,
                                const std::string& output_folder, const std::atomic<bool>& stop);

// The folder run's output folder: a sibling named after the folder plus "_compressed",
// then "_compressed_(1)", "_compressed_(2)"... the first that does not exist.
std::string compressed_folder_for(const std::string& folder_path);

// Classifies the chosen files and stores them, with the settings, for the next run (unless
// a newer scan or setup was asked for since `preparation`).
Result<void> setup_files_compression(Engine& engine, const AppHandle& app, const std::string& out_folder_path,
                                     const std::vector<std::string>& file_paths,
                                     const CompressionSettings& settings, Preparation preparation);

inline Result<void> setup_files_compression(Engine& engine, const AppHandle& app, const std::string& out_folder_path,
                                            const std::vector<std::string>& file_paths,
                                            const CompressionSettings& settings) {
    return setup_files_compression(engine, app, out_folder_path, file_paths, settings, engine.begin_preparation());
}

// The photos and videos among the given files and folders (folders walked to the bottom as a
// scan walks them: links not followed, a run's work folders passed over), each once, in the
// order met, with its size; everything else counts as skipped. Fails with the system's text
// when a path cannot be read.
struct CollectedFile {
    std::string path;  // as text (a name that is not UTF-8 gets U+FFFD)
    std::uint64_t size = 0;
};
struct CollectedFiles {
    std::vector<CollectedFile> files;
    std::uint32_t skipped = 0;
    // Paths given that could not be looked at (gone, or not allowed), and folders whose walk
    // failed part of the way (what was found before stays in `files`).
    std::vector<std::string> unreadable;
};
// One path that cannot be read is listed as such; the others are still collected.
Result<CollectedFiles> collect_files(const std::vector<std::string>& paths);
// {"files": [{"path", "size"}], "skipped", "unreadable": [path]}
nlohmann::ordered_json to_json(const CollectedFiles& c);

// Processes the queued files with "compression:progress" events, in queue order; photos are
// encoded side by side (see Engine::parallel_image_limit), videos one at a time and alone.
// Only one run at a time.
// `settings`, when given, replace those the queue was prepared with, for this run.
Result<CompressionResults> start_compression(Engine& engine, const AppHandle& app,
                                             const std::optional<CompressionSettings>& settings = std::nullopt);

// Moves the last run's originals back from the Trash and removes their results (see
// Engine::take_replaced). Fails with kNothingToPutBack when there is nothing to restore.
Result<PutBackResult> put_originals_back(Engine& engine);
inline constexpr const char* kNothingToPutBack = "There is nothing to put back";

// How much of a run's time a file is likely to take, in rough seconds: a photo by its bytes
// (`photos_at_once` are encoded side by side), a video by its pixels × duration, a copy by its
// bytes. Only the ratios matter: they weigh how far a run is ("work_done"), and the page
// guesses the time left from that share and the run's own time so far.
double work_weight(const CompressibleFile& file, std::size_t photos_at_once);

}  // namespace parvula
