#pragma once
// Running FFmpeg under stop control. How programs are started, and short tools whose output
// is captured, is os/process.hpp.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/os/process.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// Told how far into its input an encode is, in seconds of output written.
using ProgressSink = std::function<void(double seconds_done)>;

// Runs "resources/ffmpeg" with `args` followed by "-loglevel" "error", its address space
// capped at encoder_memory_limit(). Checks the stop flag while the program runs and kills it
// when the flag is raised; a finished program is noticed at once. Success only for exit
// status 0. A picture over the decoder's pixel cap ("-max_pixels") fails as kTooManyPixels;
// running out of memory, or a SIGKILL not sent by us (the system's out-of-memory killer), as
// kUnsafeToRead. An `input_fd` of 0 or more is the program's descriptor 3 (see
// kChildInputName). With a `progress` sink, FFmpeg reports its progress on a pipe ("-progress
// pipe:4" goes in front of the arguments) and the sink hears of each report.
//
// An encode on the graphics card is capped by its data (RLIMIT_DATA) instead, at the same
// size: its driver maps the card's memory and reserves far more address space than it uses.
enum class EncoderCap { address_space, data };
CompressionOutcome execute_ffmpeg_command(const AppHandle& app, std::vector<std::string> args,
                                          const std::atomic<bool>& stop, int input_fd = -1,
                                          const ProgressSink& progress = {},
                                          EncoderCap cap = EncoderCap::address_space);

// The memory cap of an encode, as execute_ffmpeg_command applies it.
SpawnOptions encoder_limits(EncoderCap cap);

// A path as an FFmpeg argument: anything not absolute could read as an option ("-x.jpg")
// or a protocol ("http:x.jpg"), so it gets FFmpeg's plain-file prefix.
std::string ffmpeg_file_arg(std::string_view path);

// The address space FFmpeg may take: 4 GiB, and 256 MiB more for each core this process may
// run on (each encoder and decoder thread reserves its stack and its allocator's arena).
std::uint64_t encoder_memory_limit();

// The environment FFmpeg runs in: this process's, with glibc's allocator asked to use huge
// pages for large buffers (GLIBC_TUNABLES glibc.malloc.hugetlb=1) unless the user's own
// GLIBC_TUNABLES already says otherwise.
std::vector<std::string> encoder_environment();

namespace detail {
// `how` chooses how the runner waits between looks at the stop flag (see ChildWatch).
CompressionOutcome run_watched(const std::string& program, std::vector<std::string> args,
                               const std::atomic<bool>& stop, ExitWait how, int input_fd = -1,
                               const ProgressSink& progress = {}, const SpawnOptions& spawn = {});
}  // namespace detail

}  // namespace parvula
