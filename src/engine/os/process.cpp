#include "engine/os/process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/os/unique_fd.hpp"
#include "engine/types/error.hpp"

namespace parvula {

namespace {

std::atomic<int> g_tool_nice{kDefaultToolNice};

// The nice value a program started by this thread gets: ours or the tools', the lower priority.
int child_nice() {
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);  // this thread's, on Linux
    const int wanted = g_tool_nice.load();
    return errno != 0 ? wanted : std::max(own, wanted);
}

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

// A close-on-exec copy of `fd` numbered `above` or higher, in place of it.
int move_above(int fd, int above) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, above);
    if (moved < 0) return fd;  // stays where it is
    close(fd);
    return moved;
}

}  // namespace

void set_tool_nice(int nice) { g_tool_nice = std::clamp(nice, -20, 19); }
int tool_nice() { return g_tool_nice.load(); }

std::string plain_file_arg(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return "./" + std::string(path);
}

Result<SpawnedProcess> spawn_program(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::pair<int, int>>& fds, bool search_path,
                                     const std::vector<std::string>* environment,
                                     const SpawnOptions& options) {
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

    UniqueFd null_in(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_in) return fail(Error::io(errno));
    // Everything the child moves goes above the numbers it is given first, so that no dup2
    // there overwrites a source still to be used, or the report pipe.
    int above = 10;
    for (const auto& p : fds) above = std::max(above, p.second + 1);
    std::vector<std::pair<int, int>> plan = fds;
    if (std::none_of(fds.begin(), fds.end(), [](const auto& p) { return p.second == 0; }))
        plan.emplace_back(null_in.get(), 0);
    std::vector<int> moved(plan.size(), -1);
    // The numbers it keeps, in order: everything between them closes at exec.
    std::vector<int> kept{0, 1, 2};
    for (const auto& p : plan) kept.push_back(p.second);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    int report[2];  // the child writes its errno here; closed unread on success
    if (pipe2(report, O_CLOEXEC) != 0) return fail(Error::io(errno));
    report[1] = move_above(report[1], above);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const int nice = child_nice();
    const int working_dir_fd = options.working_dir_fd;
    const bool own_group = options.own_process_group;
    const bool ends_with_thread = options.ends_with_thread;
    const bool default_signals = options.default_signals;
    const bool limit_memory = options.address_space_limit.has_value();
    const rlimit address_space{limit_memory ? *options.address_space_limit : 0,
                               limit_memory ? *options.address_space_limit : 0};
    const bool limit_data = options.data_limit.has_value();
    const rlimit data{limit_data ? *options.data_limit : 0, limit_data ? *options.data_limit : 0};
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        auto give_up = [&](int e) {
            (void)!write(report[1], &e, sizeof e);
            _exit(127);
        };
        if (ends_with_thread) prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent is already gone
        setpriority(PRIO_PROCESS, 0, nice);   // a failure leaves the program at our priority
        if (own_group && setpgid(0, 0) != 0) give_up(errno);
        // Before the descriptors are moved: one of them may land on this number.
        if (working_dir_fd >= 0 && fchdir(working_dir_fd) != 0) give_up(errno);
        if (limit_memory && setrlimit(RLIMIT_AS, &address_space) != 0) give_up(errno);
        if (limit_data && setrlimit(RLIMIT_DATA, &data) != 0) give_up(errno);
        for (std::size_t i = 0; i < plan.size(); ++i)
            if ((moved[i] = fcntl(plan[i].first, F_DUPFD_CLOEXEC, above)) < 0) give_up(errno);
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (dup2(moved[i], plan[i].second) < 0) give_up(errno);
        // Only what it is handed: descriptors a library of ours left open across exec stay here.
        unsigned from = 0;
        for (int k : kept) {
            if (static_cast<unsigned>(k) > from)
                syscall(SYS_close_range, from, static_cast<unsigned>(k) - 1, CLOSE_RANGE_CLOEXEC);
            from = static_cast<unsigned>(k) + 1;
        }
        syscall(SYS_close_range, from, ~0u, CLOSE_RANGE_CLOEXEC);
        if (default_signals) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);  // SIGKILL and the like refuse
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.c_str(), argv.data(), environment ? envp.data() : environ);
        give_up(errno);
    }
    int fork_error = pid < 0 ? errno : 0;
    null_in.reset();
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return fail(Error::io(fork_error));
    }
    int exec_error = 0;
    ssize_t n;
    do n = read(report[0], &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return fail(Error::io(exec_error));
    }
    return SpawnedProcess{pid, nice};
}

std::optional<std::chrono::milliseconds> processor_time(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    UniqueFd f(open(name, O_RDONLY | O_CLOEXEC));
    if (!f) return std::nullopt;
    char text[1024];
    ssize_t n;
    do n = read(f.get(), text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    // The command name in parentheses may hold anything; the fields follow its last ')'.
    const char* p = std::strrchr(text, ')');
    if (!p) return std::nullopt;
    // Fields are one space apart from there: the 12th space comes before utime (field 14),
    // followed by stime.
    for (int space = 0; space < 12 && p; ++space) p = std::strchr(p + 1, ' ');
    if (!p) return std::nullopt;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(p + 1, "%llu %llu", &user, &system) != 2) return std::nullopt;
    static const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(ticks));
}

Result<int> wait_for_program(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return fail(Error::io(errno));
    }
}

bool CapturedRun::exited_zero() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 bool search_path, const CaptureOptions& options) {
    using Clock = std::chrono::steady_clock;
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(Error::io(errno));
    UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]);
    if (pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(Error::io(errno));
    UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);
    // The program's ends block, as programs expect.
    fcntl(out_w.get(), F_SETFL, 0);
    fcntl(err_w.get(), F_SETFL, 0);

    const bool bounded = options.time_limit || options.stop;
    std::vector<std::pair<int, int>> fds = options.fds;
    fds.emplace_back(out_w.get(), 1);
    fds.emplace_back(err_w.get(), 2);
    SpawnOptions spawn;
    spawn.own_process_group = bounded;
    spawn.working_dir_fd = options.working_dir_fd;
    spawn.address_space_limit = options.address_space_limit;
    spawn.data_limit = options.data_limit;
    auto started = spawn_program(program, args, fds, search_path, options.environment, spawn);
    out_w.reset();
    err_w.reset();
    if (!started) return fail(started.error());
    const pid_t pid = started->pid;
    const auto deadline = options.time_limit ? Clock::now() + *options.time_limit : Clock::time_point::max();
    UniqueFd pidfd(bounded ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1);

    CapturedRun run;
    int out_fd = out_r.get(), err_fd = err_r.get();
    int* pipes[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&run.out, &run.err};
    char buf[8192];
    // Reads what is there; a pipe at its end is marked -1 (closed by UniqueFd at the end).
    auto drain = [&] {
        for (int i = 0; i < 2; ++i) {
            while (*pipes[i] >= 0) {
                ssize_t n = read(*pipes[i], buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    if (n == 0 || errno != EAGAIN) *pipes[i] = -1;
                    break;
                }
            }
        }
    };
    // Ended, without reaping it: its process group stays its own until the wait below.
    auto ended = [&] {
        siginfo_t info{};
        int r;
        do r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        while (r < 0 && errno == EINTR);
        return r != 0 || info.si_pid == pid;  // an error: nothing left to wait for
    };
    for (;;) {
        if (!bounded) {
            // Unbounded: the pipes closing is the end; the wait below reaps.
            if (out_fd < 0 && err_fd < 0) break;
        } else if (ended()) {
            break;
        }
        if (bounded) {
            const bool stopped = options.stop && options.stop->load();
            if (stopped || Clock::now() >= deadline) {
                // The whole group: whatever the program started goes with it. The leader is
                // not reaped yet, so the group's number is still its own.
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                run.end = stopped ? RunEnd::stopped : RunEnd::timed_out;
                break;
            }
        }
        pollfd fds_polled[3];
        nfds_t n = 0;
        for (int fd : {out_fd, err_fd, pidfd.get()})
            if (fd >= 0) fds_polled[n++] = {fd, POLLIN, 0};
        int wait_ms = -1;
        if (bounded) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 100));
        }
        if (n == 0) {
            // A bounded run whose pipes are closed and that has no pidfd: look again soon.
            poll(nullptr, 0, wait_ms);
            continue;
        }
        if (poll(fds_polled, n, wait_ms) < 0 && errno != EINTR) {
            if (!bounded) break;  // the wait below still reaps the program
        }
        drain();
    }
    drain();  // what it wrote last
    // Whatever it started and left running goes too; the group is still the program's.
    if (bounded) kill(-pid, SIGKILL);
    auto status = wait_for_program(pid);
    if (!status) return fail(status.error());
    run.wait_status = status.value();
    return run;
}

int empty_folder_fd() {
    static const int fd = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvula-empty-XXXXXX";
        if (!mkdtemp(templ.data())) return -1;
        int dir = open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Removed even when it could not be opened; a removed folder holds nothing and takes
        // nothing new.
        rmdir(templ.c_str());
        return dir;
    }();
    return fd;
}

ChildWatch::ChildWatch(pid_t pid, ExitWait how) : pid_(pid) {
    if (how == ExitWait::automatic) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd_ < 0) {
        reaper_ = std::thread([this] {
            // Wait without reaping, then reap under the lock: kill_and_reap checks under
            // the same lock, so it never signals a process id the system has handed on.
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
            std::lock_guard lock(m_);
            ended_ = wait_for_program(pid_);
            cv_.notify_all();
        });
    }
}

ChildWatch::~ChildWatch() {
    if (pidfd_ >= 0) close(pidfd_);
    if (reaper_.joinable()) reaper_.join();
}

std::optional<Result<int>> ChildWatch::try_collect() {
    if (pidfd_ < 0) {
        std::lock_guard lock(m_);
        return ended_;
    }
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return std::nullopt;
    if (r < 0) return Result<int>(fail(Error::io(errno)));
    return Result<int>(status);
}

void ChildWatch::wait_for_exit(std::chrono::milliseconds limit) {
    if (pidfd_ < 0) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, limit, [this] { return ended_.has_value(); });
        return;
    }
    pollfd p{pidfd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(limit.count()));  // EINTR: the caller just looks again
}

void ChildWatch::kill_and_reap() {
    // A failure to kill is ignored; the wait below still reaps.
    if (pidfd_ < 0) {
        {
            std::lock_guard lock(m_);
            if (!ended_) kill(pid_, SIGKILL);
        }
        reaper_.join();
    } else {
        kill(pid_, SIGKILL);  // not reaped yet, so the id is still this child's
        wait_for_program(pid_);
    }
}

void ChildWatch::wait_for_exit_or(int fd_a, int fd_b, std::chrono::milliseconds limit) {
    pollfd p[3];
    nfds_t n = 0;
    for (int fd : {fd_a, fd_b, pidfd_})
        if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    if (n == 0) return wait_for_exit(limit);  // the reaper signals the exit
    // Without a pidfd the pipes closing at the exit wake us up.
    poll(p, n, static_cast<int>(limit.count()));
}

std::size_t usable_cores() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(static_cast<std::size_t>(CPU_COUNT(&cpus)), std::size_t{1});
    return std::max(static_cast<std::size_t>(std::thread::hardware_concurrency()), std::size_t{1});
}

}  // namespace parvula
