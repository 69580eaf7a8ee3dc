#include "engine/compression/tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/os/log.hpp"
#include "engine/types/os_error.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

using namespace std::chrono_literals;

std::error_code os_error(int e) { return {e, std::generic_category()}; }

std::atomic<int> g_tool_nice{kDefaultToolNice};

// The nice value a program started by this thread gets: ours or the tools', the lower priority.
int child_nice() {
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);  // this thread's, on Linux
    const int wanted = g_tool_nice.load();
    return errno != 0 ? wanted : std::max(own, wanted);
}


// What a started program gets as its standard streams and descriptor 3; -1 keeps ours
// (for input: an empty one).
struct ChildFds {
    int in = -1;
    int out = -1;
    int err = -1;
    int extra = -1;     // becomes descriptor 3
    int progress = -1;  // becomes descriptor 4
};

// The full path of `program` on the executable search path; looked up here because the
// child of a threaded process may only do the simplest things before exec.
std::string on_search_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return program;  // not found: exec reports ENOENT
        dirs.remove_prefix(colon + 1);
    }
}

// Starts `program`; returns its pid or the errno of the failed start (including a failed
// exec, such as a missing program). The program is killed when the thread that started it
// ends, so however the application ends (closed, crashed, killed) no tool runs on after it.
Result<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args, ChildFds fds,
                         bool search_path, const std::vector<std::string>* environment = nullptr) {
    const std::string path = search_path ? on_search_path(program) : program;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        envp.reserve(environment->size() + 1);
        for (const auto& e : *environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0) return fail(errno);
    int report[2];  // the child writes its exec errno here; closed unread on success
    if (pipe2(report, O_CLOEXEC) != 0) {
        int e = errno;
        close(null_in);
        return fail(e);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const int nice = child_nice();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent is already gone
        setpriority(PRIO_PROCESS, 0, nice);   // a failure leaves the program at our priority
        int in = fds.in >= 0 ? fds.in : null_in;
        // Above 3 first, so that no dup2 below overwrites a source still to be used.
        int moved[5] = {fcntl(in, F_DUPFD, 10), fds.out >= 0 ? fcntl(fds.out, F_DUPFD, 10) : -1,
                        fds.err >= 0 ? fcntl(fds.err, F_DUPFD, 10) : -1,
                        fds.extra >= 0 ? fcntl(fds.extra, F_DUPFD, 10) : -1,
                        fds.progress >= 0 ? fcntl(fds.progress, F_DUPFD, 10) : -1};
        for (int target = 0; target < 5; ++target)
            if (moved[target] >= 0 && dup2(moved[target], target) < 0) {
                int e = errno;
                (void)!write(report[1], &e, sizeof e);
                _exit(127);
            }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.c_str(), argv.data(), environment ? envp.data() : environ);
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    int fork_error = pid < 0 ? errno : 0;
    close(null_in);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return fail(fork_error);
    }
    int exec_error = 0;
    ssize_t n;
    do n = read(report[0], &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return fail(exec_error);
    }
    return pid;
}

Result<int, int> blocking_wait(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return fail(errno);
    }
}

// Watches one running child until it has been collected or killed and reaped.
class ChildWatch {
public:
    ChildWatch(pid_t pid, detail::ExitWait how) : pid_(pid) {
        if (how == detail::ExitWait::automatic) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd_ < 0) {
            reaper_ = std::thread([this] {
                // Wait without reaping, then reap under the lock: kill_and_reap checks under
                // the same lock, so it never signals a process id the system has handed on.
                siginfo_t info{};
                while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
                std::lock_guard lock(m_);
                ended_ = blocking_wait(pid_);
                cv_.notify_all();
            });
        }
    }
    ~ChildWatch() {
        if (pidfd_ >= 0) close(pidfd_);
        if (reaper_.joinable()) reaper_.join();
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // Without blocking: nothing while the child runs, else its wait status (or the errno of
    // a failed query).
    std::optional<Result<int, int>> try_collect() {
        if (pidfd_ < 0) {
            std::lock_guard lock(m_);
            return ended_;
        }
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return std::nullopt;
        if (r < 0) return Result<int, int>(fail(errno));
        return Result<int, int>(status);
    }

    // Returns after `limit`, or as soon as the child has ended.
    void wait_for_exit(std::chrono::milliseconds limit) {
        if (pidfd_ < 0) {
            std::unique_lock lock(m_);
            cv_.wait_for(lock, limit, [this] { return ended_.has_value(); });
            return;
        }
        pollfd p{pidfd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(limit.count()));  // EINTR: the caller just looks again
    }

    void kill_and_reap() {
        // A failure to kill is ignored; the wait below still reaps.
        if (pidfd_ < 0) {
            {
                std::lock_guard lock(m_);
                if (!ended_) kill(pid_, SIGKILL);
            }
            reaper_.join();
        } else {
            kill(pid_, SIGKILL);  // not reaped yet, so the id is still this child's
            blocking_wait(pid_);
        }
    }

    // Also wakes up for any of `fds` (-1: none) becoming readable or closed.
    void wait_for_exit_or(int fd_a, int fd_b, std::chrono::milliseconds limit) {
        pollfd p[3];
        nfds_t n = 0;
        for (int fd : {fd_a, fd_b, pidfd_})
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        if (n == 0) return wait_for_exit(limit);  // the reaper signals the exit
        // Without a pidfd the pipes closing at the exit wake us up.
        poll(p, n, static_cast<int>(limit.count()));
    }

private:
    pid_t pid_;
    int pidfd_ = -1;
    std::thread reaper_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Result<int, int>> ended_;
};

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

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

}  // namespace

std::string ffmpeg_file_arg(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return "file:" + std::string(path);
}

std::string plain_file_arg(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return "./" + std::string(path);
}

bool CapturedRun::exited_zero() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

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
                               const ProgressSink& progress) {
    args.emplace_back("-loglevel");
    args.emplace_back("error");
    Fd progress_r, progress_w;
    if (progress) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return fail(CompressionError(IoError{os_error(errno)}));
        progress_r.fd = p[0];
        progress_w.fd = p[1];
        fcntl(progress_r.fd, F_SETFL, fcntl(progress_r.fd, F_GETFL) | O_NONBLOCK);
        args.insert(args.begin(), {"-progress", "pipe:4"});
    }
    // FFmpeg reads its standard input for commands ("q" ends the encode early, with exit
    // status 0) and is stopped by the terminal when the application runs in the background
    // of a shell: it gets an empty one. Its error output passes through us, so that the
    // reason for a failure can be told to the user; it still ends up where ours goes.
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return fail(CompressionError(IoError{os_error(errno)}));
    Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};
    const auto environment = encoder_environment();
    auto pid = spawn(program, args, ChildFds{.err = err_w.fd, .extra = input_fd, .progress = progress_w.fd}, false,
                     &environment);
    err_w.reset();
    progress_w.reset();
    if (!pid) return fail(CompressionError(IoError{os_error(pid.error())}));
    fcntl(err_r.fd, F_SETFL, fcntl(err_r.fd, F_GETFL) | O_NONBLOCK);

    std::string said;  // the program's error output, its end kept
    auto drain = [&] {
        char buf[4096];
        for (;;) {
            ssize_t n = read(err_r.fd, buf, sizeof buf);
            if (n > 0) {
                log_bytes(LogStream::err, std::string_view(buf, static_cast<std::size_t>(n)));
                said.append(buf, static_cast<std::size_t>(n));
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
            ssize_t n = read(progress_r.fd, buf, sizeof buf);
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

    ChildWatch child(*pid, how);
    bool output_ended = false;
    for (;;) {
        if (!output_ended) output_ended = drain();
        if (!progress_ended) read_progress();
        if (auto ended = child.try_collect()) {
            if (!output_ended) drain();  // what it wrote last
            std::fflush(stderr);
            if (!ended->ok()) return fail(CompressionError(IoError{os_error(ended->error())}));
            int status = ended->value();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !output_unfinished(said)) return {};
            log_line(LogStream::out, "----------------- TRIGGERED ERROR --------------");
            return fail(CompressionError(CommandFailed{"FFmpeg process failed", first_error_line(said)}));
        }
        if (stop.load()) {
            log_line(LogStream::out, "---------------- COMPRESSION STOP CHILD --------------");
            child.kill_and_reap();
            return fail(CompressionError(CommandFailed{kStoppedByUser}));
        }
        // Ends early when the program exits or writes, so a finished encode costs no idle time.
        child.wait_for_exit_or(output_ended ? -1 : err_r.fd, progress_ended ? -1 : progress_r.fd, 1000ms);
    }
}

}  // namespace detail

void set_tool_nice(int nice) { g_tool_nice = std::clamp(nice, -20, 19); }
int tool_nice() { return g_tool_nice.load(); }

CompressionOutcome execute_ffmpeg_command(const AppHandle& app, std::vector<std::string> args,
                                          const std::atomic<bool>& stop, int input_fd,
                                          const ProgressSink& progress) {
    auto program = app.resolve_resource("resources/ffmpeg");
    if (!program) return fail(CompressionError(CommandFailed{"Failed to resolve ffmpeg path: " + program.error()}));
    return detail::run_watched(program->string(), std::move(args), stop, detail::ExitWait::automatic, input_fd, progress);
}

Result<CapturedRun, std::error_code> run_captured(const std::string& program, const std::vector<std::string>& args,
                                                  bool search_path) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error(errno));
    Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error(errno));
    Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

    auto pid = spawn(program, args, ChildFds{.out = out_w.fd, .err = err_w.fd}, search_path);
    out_w.reset();
    err_w.reset();
    if (!pid) return fail(os_error(pid.error()));

    CapturedRun run;
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    char buf[8192];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // the wait below still reaps the program
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // closed by Fd at the end
                --open_count;
            }
        }
    }
    auto status = blocking_wait(*pid);
    if (!status) return fail(os_error(status.error()));
    run.wait_status = status.value();
    return run;
}

}  // namespace parvula
