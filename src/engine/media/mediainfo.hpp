#pragma once
// Running the bundled MediaInfo on one file, bounded in time and in what it may read.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/os/process.hpp"
#include "engine/os/unique_fd.hpp"

namespace parvula {

// How long one probe may take. A probe of a real file takes well under a second of CPU (a
// 400 MB transport stream: 0.5 s), but it runs at nice 10: beside busy programs of normal
// priority it may get a tenth of a core. Past this it is stuck (a playlist naming a pipe
// blocks in open() for ever) and is killed.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{10'000};

// What a probe answered: nothing when the file could not be opened as a regular file, the
// program is missing or could not be run; otherwise its run, which may have timed out or
// been stopped (see CapturedRun::end).
// MediaInfo is given the file as an open descriptor (/dev/fd/3) and runs in an empty folder
// that has been removed, so the names a playlist or a reference file holds lead nowhere.
std::optional<CapturedRun> run_mediainfo(const AppHandle& app, std::string_view path, const std::string& output,
                                         const std::atomic<bool>* stop,
                                         std::chrono::milliseconds time_limit = kProbeTimeLimit);

// The file at `path` opened for a probe, when it is a regular file (a pipe under a media
// file's name is not waited on).
UniqueFd open_for_probe(std::string_view path);

// MediaInfo on files already open, given to it as /dev/fd/3, /dev/fd/4... in that order;
// nothing when the program is missing or could not be run.
std::optional<CapturedRun> run_mediainfo_on(const AppHandle& app, const std::vector<int>& files,
                                            const std::string& output, const std::atomic<bool>* stop,
                                            std::chrono::milliseconds time_limit = kProbeTimeLimit);

// How many probes a folder scan runs side by side: one per core this process may run on, at
// least 1, at most 8; or the number set (0: back to that).
std::size_t probe_parallelism();
void set_probe_parallelism(std::size_t count);

// How many files one probe of a folder scan may take at once (see get_video_durations):
// kProbeBatch, or the number set (0: back to that).
inline constexpr std::size_t kProbeBatch = 8;
std::size_t probe_batch();
void set_probe_batch(std::size_t count);

}  // namespace parvula
