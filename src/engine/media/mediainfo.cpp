/*
 * Runs MediaInfo as a child process on files opened beforehand, and holds the limits for probing
 * many at once. A path is first opened and checked to be a regular file, then its descriptor is
 * passed to the child under a fixed number. The two overrides are atomics, so they may be set
 * while other threads read them.
 */
#include "engine/media/mediainfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/os/log.hpp"
#include "engine/os/unique_fd.hpp"

namespace parvula {

namespace {
std::atomic<std::size_t> g_probe_parallelism{0};
std::atomic<std::size_t> g_probe_batch{0};
}  // namespace

UniqueFd open_for_probe(std::string_view path) {
    // Without O_NONBLOCK, opening a pipe put where the file was waits for a writer for ever.
    UniqueFd file(open(std::string(path).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file) return {};
    struct stat st;
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Non-blocking mode was only for the open. It belongs to the open file, which the child
    // shares, so it is cleared here.
    fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

// The descriptors stay the caller's and must remain open until this returns.
std::optional<CapturedRun> run_mediainfo_on(const AppHandle& app, const std::vector<int>& files,
                                            const std::string& output, const std::atomic<bool>* stop,
                                            std::chrono::milliseconds time_limit) {
    auto program = app.resolve_resource("resources/mediainfo");
    if (!program) return std::nullopt;
    CaptureOptions options;
    options.time_limit = time_limit;
    options.stop = stop;
    options.working_dir_fd = empty_folder_fd();
    // No image-sequence guessing from neighbouring names.
    std::vector<std::string> args = {"--File_TestContinuousFileNames=0", output};
    for (std::size_t i = 0; i < files.size(); ++i) {
        // 0 to 2 are the standard streams, so files[0] becomes 3 and files[1] becomes 4.
        const int number = 3 + static_cast<int>(i);
        options.fds.emplace_back(files[i], number);
        args.push_back("/dev/fd/" + std::to_string(number));
    }
    auto run = run_captured(program->string(), args, false, options);
    if (!run) return std::nullopt;
    // A timeout still returns a run, so callers must check `end` before using the output.
    if (run->end == RunEnd::timed_out)
        log_line(LogStream::err, "mediainfo timed out after " + std::to_string(time_limit.count() / 1000) + " s");
    return std::move(run.value());
}

std::optional<CapturedRun> run_mediainfo(const AppHandle& app, std::string_view path, const std::string& output,
                                         const std::atomic<bool>* stop, std::chrono::milliseconds time_limit) {
    auto file = open_for_probe(path);
    if (!file) return std::nullopt;
    return run_mediainfo_on(app, {file.get()}, output, stop, time_limit);
}

std::size_t probe_parallelism() {
    if (auto set = g_probe_parallelism.load(); set > 0) return set;
    // 16 usable cores give 8; a number that was set is not clamped.
    return std::clamp<std::size_t>(usable_cores(), 1, 8);
}

void set_probe_parallelism(std::size_t count) { g_probe_parallelism = count; }

std::size_t probe_batch() {
    auto set = g_probe_batch.load();
    return set > 0 ? set : kProbeBatch;
}

void set_probe_batch(std::size_t count) { g_probe_batch = count; }

}  // namespace parvula
