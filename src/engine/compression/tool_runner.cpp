#include "engine/compression/tool_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "engine/os/log.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

using namespace std::chrono_literals;

// FFmpeg ends with status 0 even when the end of its output could not be written (a full
// disk met while writing an MP4's index): what it said is then the only sign that the file
// is unfinished.
bool output_unfinished(std::string_view said) {
    for (std::string_view sign : {"Error writing trailer of ", "Error closing file "})
        if (said.find(sign) != std::string_view::npos) return true;
    return false;
}

// The first line of FFmpeg's error output, as a user may read it: without the "[png @
// 0x…] " tags and the name of our descriptor for the input, which says nothing to them.
std::string first_error_line(std::string_view text) {
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && line.front() == '[') {
            auto close = line.find("] ");
            if (close == std::string_view::npos) break;
            line.remove_prefix(close + 2);
        }
        for (std::string_view name : {std::string_view("file:/proc/self/fd/3: "), std::string_view("/proc/self/fd/3: ")})
            if (line.substr(0, name.size()) == name) line.remove_prefix(name.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) return to_utf8_lossy(line.substr(0, 300));
    }
    return {};
}

// What FFmpeg says when a limit stopped it rather than the file: a picture over the pixel
// cap, or memory that ran out (an allocation refused).
std::optional<Error> overrun_said(std::string_view said) {
    if (said.find("exceeds specified max pixel count") != std::string_view::npos) return Error::too_many_pixels();
    for (std::string_view sign : {"Cannot allocate memory", "Could not allocate memory", "malloc of size",
                                  "Out of memory", "std::bad_alloc", "failed to map segment"})
        if (said.find(sign) != std::string_view::npos) return Error::command(kUnsafeToRead);
    return std::nullopt;
}

}  // namespace

std::uint64_t encoder_memory_limit() {
    return (4ull << 30) + static_cast<std::uint64_t>(usable_cores()) * (256ull << 20);
}

std::string ffmpeg_file_arg(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return "file:" + std::string(path);
}

// Huge pages only where the system allows them (transparent huge pages on "madvise" or
// "always"). A photo's frames are tens of megabytes each, allocated once and touched page by
// page: on 4 KiB pages the faults take about a third of an encode's system time.
std::vector<std::string> encoder_environment() {
    std::vector<std::string> env;
    bool tunables_seen = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("GLIBC_TUNABLES=")) {
            tunables_seen = true;
            if (entry.find("glibc.malloc.hugetlb=") == std::string::npos) entry += ":glibc.malloc.hugetlb=1";
        }
        env.push_back(std::move(entry));
    }
    if (!tunables_seen) env.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
    return env;
}

namespace detail {

CompressionOutcome run_watched(const std::string& program, std::vector<std::string> args,
                               const std::atomic<bool>& stop, ExitWait how, int input_fd,
                               const ProgressSink& progress, const SpawnOptions& spawn) {
    args.emplace_back("-loglevel");
    args.emplace_back("error");
    UniqueFd progress_r, progress_w;
    if (progress) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return fail(Error::io(errno));
        progress_r.reset(p[0]);
        progress_w.reset(p[1]);
        fcntl(progress_r.get(), F_SETFL, fcntl(progress_r.get(), F_GETFL) | O_NONBLOCK);
        args.insert(args.begin(), {"-progress", "pipe:4"});
    }
    // FFmpeg reads its standard input for commands ("q" ends the encode early, with exit
    // status 0) and is stopped by the terminal when the application runs in the background
    // of a shell: it gets an empty one. Its error output passes through us, so that the
    // reason for a failure can be told to the user; it still ends up where ours goes.
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return fail(Error::io(errno));
    UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);
    std::vector<std::pair<int, int>> fds{{err_w.get(), 2}};
    if (input_fd >= 0) fds.emplace_back(input_fd, 3);
    if (progress_w) fds.emplace_back(progress_w.get(), 4);
    const auto environment = encoder_environment();
    auto started = spawn_program(program, args, fds, false, &environment, spawn);
    err_w.reset();
    progress_w.reset();
    if (!started) return fail(std::move(started.error()));
    fcntl(err_r.get(), F_SETFL, fcntl(err_r.get(), F_GETFL) | O_NONBLOCK);

    std::string said;  // the program's error output, its end kept
    std::optional<Error> overrun;  // seen anywhere in it, before its start was dropped
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            ssize_t n = read(err_r.get(), buf, sizeof buf);
            if (n > 0) {
                log_bytes(LogStream::err, std::string_view(buf, static_cast<std::size_t>(n)));
                const std::size_t from = said.size() > 200 ? said.size() - 200 : 0;  // a sign cut in two
                said.append(buf, static_cast<std::size_t>(n));
                if (!overrun) overrun = overrun_said(std::string_view(said).substr(from));
                if (said.size() > 8192) said.erase(0, said.size() - 4096);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n == 0;  // true at the end of the output
        }
    };

    // "key=value" lines; "out_time_us" tells how much output has been written.
    std::string reports;
    bool progress_ended = !progress;
    auto read_progress = [&] {
        char buf[2048];
        for (;;) {
            ssize_t n = read(progress_r.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) progress_ended = true;
                break;
            }
            reports.append(buf, static_cast<std::size_t>(n));
        }
        for (auto nl = reports.find('\n'); nl != std::string::npos; nl = reports.find('\n')) {
            std::string_view line(reports.data(), nl);
            constexpr std::string_view key = "out_time_us=";
            if (line.substr(0, key.size()) == key) {
                char* end = nullptr;
                std::string value(line.substr(key.size()));
                double us = std::strtod(value.c_str(), &end);
                if (end != value.c_str() && us >= 0) progress(us / 1e6);
            }
            reports.erase(0, nl + 1);
        }
    };

    ChildWatch child(started->pid, how);
    bool output_ended = false;
    for (;;) {
        if (!output_ended) output_ended = drain();
        if (!progress_ended) read_progress();
        if (auto ended = child.try_collect()) {
            if (!output_ended) drain();  // what it wrote last
            std::fflush(stderr);
            if (!ended->ok()) return fail(std::move(ended->error()));
            int status = ended->value();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !output_unfinished(said)) return {};
            log_line(LogStream::out, "----------------- TRIGGERED ERROR --------------");
            // Killed, and not by us: the system, out of memory.
            if (!overrun && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                overrun = Error::command(kUnsafeToRead);
            if (overrun) {
                overrun->detail = first_error_line(said);
                return fail(std::move(*overrun));
            }
            return fail(Error::command("FFmpeg process failed", first_error_line(said)));
        }
        if (stop.load()) {
            log_line(LogStream::out, "---------------- COMPRESSION STOP CHILD --------------");
            child.kill_and_reap();
            return fail(Error::stopped());
        }
        // Ends early when the program exits or writes, so a finished encode costs no idle time.
        child.wait_for_exit_or(output_ended ? -1 : err_r.get(), progress_ended ? -1 : progress_r.get(), 1000ms);
    }
}

}  // namespace detail

CompressionOutcome execute_ffmpeg_command(const AppHandle& app, std::vector<std::string> args,
                                          const std::atomic<bool>& stop, int input_fd,
                                          const ProgressSink& progress, EncoderCap cap) {
    auto program = app.resolve_resource("resources/ffmpeg");
    if (!program) return fail(Error::command("Failed to resolve ffmpeg path: " + program.error().text()));
    return detail::run_watched(program->string(), std::move(args), stop, ExitWait::automatic, input_fd, progress,
                               encoder_limits(cap));
}

SpawnOptions encoder_limits(EncoderCap cap) {
    SpawnOptions spawn;
    if (cap == EncoderCap::data) spawn.data_limit = encoder_memory_limit();
    else spawn.address_space_limit = encoder_memory_limit();
    return spawn;
}

}  // namespace parvula
