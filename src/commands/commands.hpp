#pragma once
// Bodies of the page's commands. Each runs on a worker thread and returns its value or the
// message text the page receives.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "types/records.hpp"
#include "types/result.hpp"

namespace parvula {

// Bytes of every regular file below the folder; symbolic links are not followed.
Result<std::uint64_t> get_folder_size(const std::string& folder_path);

// Walks the folder, emits "folder-scan:progress" per regular file and queues its media.
Result<FolderStats> scan_folder(const AppHandle& app, const std::string& folder_path);

// Classifies the chosen files and stores them, with the settings, for the next run.
Result<void> setup_files_compression(const AppHandle& app, const std::string& out_folder_path,
                                     const std::vector<std::string>& file_paths,
                                     const CompressionSettings& settings);

// Processes the queued files with "compression:progress" events.
Result<CompressionResults> start_compression(const AppHandle& app);

}  // namespace parvula
