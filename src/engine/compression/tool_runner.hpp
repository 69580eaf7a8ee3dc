#pragma once
// Starting external programs: FFmpeg under stop control, and short tools whose output is
// captured.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// Told how far into its input an encode is, in seconds of output written.
using ProgressSink = std::function<void(double seconds_done)>;

// Runs "resources/ffmpeg" with `args` followed by "-loglevel" "error". Checks the stop flag
// while the program runs and kills it when the flag is raised; a finished program is
// noticed at once. Success only for exit status 0. An `input_fd` of 0 or more is the
// program's descriptor 3 (see kChildInputName). With a `progress` sink, FFmpeg reports its
// progress on a pipe ("-progress pipe:4" goes in front of the arguments) and the sink hears
// of each report.
CompressionOutcome execute_ffmpeg_command(const AppHandle& app, std::vector<std::string> args,
                                          const std::atomic<bool>& stop, int input_fd = -1,
                                          const ProgressSink& progress = {});

// A path as an FFmpeg argument: anything not absolute could read as an option ("-x.jpg")
// or a protocol ("http:x.jpg"), so it gets FFmpeg's plain-file prefix.
std::string ffmpeg_file_arg(std::string_view path);
// A path as an argument of an ordinary command-line tool: "./" in front of a relative one,
// so that a leading "-" is not read as an option.
std::string plain_file_arg(std::string_view path);

struct CapturedRun {
    int wait_status = 0;  // as waitpid reports it
    std::string out;
    std::string err;
    bool exited_zero() const;
};

// Runs `program` (looked up on the executable search path when `search_path`) with an
// empty standard input, waits for it and returns what it wrote. Fails only when the
// program cannot be started or waited for.
Result<CapturedRun, std::error_code> run_captured(const std::string& program, const std::vector<std::string>& args,
                                                  bool search_path);

// The environment FFmpeg runs in: this process's, with glibc's allocator asked to use huge
// pages for large buffers (GLIBC_TUNABLES glibc.malloc.hugetlb=1) unless the user's own
// GLIBC_TUNABLES already says otherwise.
std::vector<std::string> encoder_environment();

// The nice value every program started here runs at: 10 unless set, so that encoders on a
// machine with few cores leave the window enough of them to stay smooth. A value below the
// starting thread's own keeps that one (a user may only lower priorities).
inline constexpr int kDefaultToolNice = 10;
void set_tool_nice(int nice);
int tool_nice();

namespace detail {
// How the runner waits between looks at the stop flag: a pidfd, or (where the kernel has
// none) a thread that reaps the program and signals its exit.
enum class ExitWait { automatic, reaper_thread };
CompressionOutcome run_watched(const std::string& program, std::vector<std::string> args,
                               const std::atomic<bool>& stop, ExitWait how, int input_fd = -1,
                               const ProgressSink& progress = {});
}  // namespace detail

}  // namespace parvula
