#include "utils/compression/tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "types/os_error.hpp"

extern char** environ;

namespace parvula {

namespace {

using namespace std::chrono_literals;

std::error_code os_error(int e) { return {e, std::generic_category()}; }

// Our lines go out before the child writes anything of its own.
void write_line(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Starts `program`; returns its pid or the errno of the failed start (glibc reports a
// failed exec, such as a missing program, here).
Result<pid_t, int> spawn(const std::string& program, const std::vector<std::string>& args,
                         const posix_spawn_file_actions_t* actions, bool search_path) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    int rc = search_path ? posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
    if (rc != 0) return fail(rc);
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
                auto r = blocking_wait(pid_);
                std::lock_guard lock(m_);
                ended_ = r;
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
        kill(pid_, SIGKILL);  // a failure to kill is ignored; the wait below still reaps
        if (pidfd_ < 0) {
            reaper_.join();
        } else {
            blocking_wait(pid_);
        }
    }

private:
    pid_t pid_;
    int pidfd_ = -1;
    std::thread reaper_;
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<Result<int, int>> ended_;
};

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

namespace detail {

CompressionOutcome run_watched(const std::string& program, std::vector<std::string> args,
                               const std::atomic<bool>& stop, ExitWait how, int input_fd) {
    args.emplace_back("-loglevel");
    args.emplace_back("error");
    // FFmpeg reads its standard input for commands ("q" ends the encode early, with exit
    // status 0) and is stopped by the terminal when the application runs in the background
    // of a shell. Give it nothing to read; its output still goes where ours goes.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The input becomes the child's descriptor 3. A private copy above 3 first, so that the
    // dup2 always makes a new, inheritable descriptor.
    Fd input_copy;
    if (input_fd >= 0) {
        input_copy.fd = fcntl(input_fd, F_DUPFD_CLOEXEC, 10);
        if (input_copy.fd < 0) {
            posix_spawn_file_actions_destroy(&actions);
            return fail(CompressionError(IoError{os_error(errno)}));
        }
        posix_spawn_file_actions_adddup2(&actions, input_copy.fd, 3);
    }
    auto pid = spawn(program, args, &actions, false);
    posix_spawn_file_actions_destroy(&actions);
    input_copy.reset();
    if (!pid) return fail(CompressionError(IoError{os_error(pid.error())}));

    ChildWatch child(*pid, how);
    for (;;) {
        if (auto ended = child.try_collect()) {
            if (!ended->ok()) return fail(CompressionError(IoError{os_error(ended->error())}));
            int status = ended->value();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            write_line(stdout, "----------------- TRIGGERED ERROR --------------");
            return fail(CompressionError(CommandFailed{"FFmpeg process failed"}));
        }
        if (stop.load()) {
            write_line(stdout, "---------------- COMPRESSION STOP CHILD --------------");
            child.kill_and_reap();
            return fail(CompressionError(CommandFailed{"Compression stopped by user"}));
        }
        // Ends early when the program exits, so a finished encode costs no idle time.
        child.wait_for_exit(1000ms);
    }
}

}  // namespace detail

CompressionOutcome execute_ffmpeg_command(const AppHandle& app, std::vector<std::string> args,
                                          const std::atomic<bool>& stop, int input_fd) {
    auto program = app.resolve_resource("resources/ffmpeg");
    if (!program) return fail(CompressionError(CommandFailed{"Failed to resolve ffmpeg path: " + program.error()}));
    return detail::run_watched(program->string(), std::move(args), stop, detail::ExitWait::automatic, input_fd);
}

Result<CapturedRun, std::error_code> run_captured(const std::string& program, const std::vector<std::string>& args,
                                                  bool search_path) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error(errno));
    Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error(errno));
    Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
    auto pid = spawn(program, args, &actions, search_path);
    posix_spawn_file_actions_destroy(&actions);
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
