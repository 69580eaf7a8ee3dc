#pragma once
// Bodies of the page's commands. Each runs on a worker thread and returns its value or the
// message text the page receives.
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "lib/app_handle.hpp"
#include "types/records.hpp"
#include "types/result.hpp"

namespace parvula {

// Bytes of every regular file below the folder; symbolic links are not followed.
Result<std::uint64_t> get_folder_size(const std::string& folder_path);

// Walks the folder, emits "folder-scan:progress" per regular file and queues its media.
Result<FolderStats> scan_folder(const AppHandle& app, const std::string& folder_path);

// The whole scan behind scan_folder: clears STOP_FOLDER_SCAN, names the output folder,
// walks, and stores the queue unless the walk failed or was stopped.
Result<FolderStats> scan_folder_action(const AppHandle& app, const std::string& folder_path);

// Walks one folder depth-first, appending its media to `queue`; returns its counts, or the
// first error met. A raised STOP_FOLDER_SCAN ends it early with the counts so far.
Result<FolderStats, std::error_code> walk_folder(const std::string& folder_path, const AppHandle& app,
                                                 std::vector<CompressibleFile>& queue, const std::string& root,
                                                 const std::string& output_folder);

// The folder run's output folder: a sibling named after the folder plus "_compressed",
// then "_compressed_(1)", "_compressed_(2)"... the first that does not exist.
std::string compressed_folder_for(const std::string& folder_path);

// Classifies the chosen files and stores them, with the settings, for the next run.
Result<void> setup_files_compression(const AppHandle& app, const std::string& out_folder_path,
                                     const std::vector<std::string>& file_paths,
                                     const CompressionSettings& settings);

// Processes the queued files with "compression:progress" events.
Result<CompressionResults> start_compression(const AppHandle& app);

}  // namespace parvula
