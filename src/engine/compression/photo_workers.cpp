#include "engine/compression/photo_workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/os/process.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/photo_worker/protocol.hpp"
#include "engine/types/os_error.hpp"
#include "engine/types/text.hpp"

extern char** environ;

namespace parvula {

namespace {

using photo::Reply;
using photo::ReplyStatus;
using photo::Request;

std::error_code os_error(int e) { return {e, std::generic_category()}; }

// One worker process and the application's end of its socket.
class Worker {
public:
    Worker(std::string program, pid_t pid, UniqueFd socket)
        : program_(std::move(program)), pid_(pid), socket_(std::move(socket)) {}
    Worker(Worker&& o) noexcept
        : program_(std::move(o.program_)), pid_(std::exchange(o.pid_, -1)), socket_(std::move(o.socket_)) {}
    Worker& operator=(Worker&& o) noexcept {
        if (this != &o) {
            end();
            program_ = std::move(o.program_);
            pid_ = std::exchange(o.pid_, -1);
            socket_ = std::move(o.socket_);
        }
        return *this;
    }
    ~Worker() { end(); }

    int socket() const { return socket_.get(); }
    pid_t pid() const { return pid_; }
    const std::string& program() const { return program_; }
    // Kills the process (if it is still there) and reaps it.
    void end() {
        socket_.reset();
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // How the process ended, once its socket has closed: "was ended by signal 11". One that
    // closed its socket and lives on is ended after a second.
    std::string how_it_ended() {
        if (pid_ <= 0) return "ended";
        int status = 0;
        pid_t got = 0;
        for (int i = 0; i < 100 && got == 0; ++i) {
            got = waitpid(pid_, &status, WNOHANG);
            if (got == 0) usleep(10'000);
            if (got < 0 && errno == EINTR) got = 0;
        }
        if (got == 0) {
            end();
            return "stopped answering";
        }
        pid_ = -1;
        if (got < 0) return "ended";
        if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    }

private:
    std::string program_;
    pid_t pid_ = -1;
    UniqueFd socket_;
};

Result<std::string, CompressionError> worker_program(const AppHandle& app) {
    auto program = app.resolve_resource("resources/parvula-photo-worker");
    if (!program) return fail(CompressionError(CommandFailed{"The photo worker could not be found", program.error()}));
    return program->string();
}

Result<Worker, CompressionError> start_worker(const std::string& path) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(CompressionError(IoError{os_error(errno)}));
    UniqueFd ours(pair[0]), theirs(pair[1]);
    // dup2 onto its own number would leave it close-on-exec.
    if (theirs.get() == photo::kWorkerSocketFd) theirs = UniqueFd(fcntl(pair[1], F_DUPFD_CLOEXEC, 10));
    if (!theirs) return fail(CompressionError(IoError{os_error(errno)}));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing to read, and nothing said on the terminal: a hostile file could make a decoder
    // warn without end. What a worker has to say comes back in its replies.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), photo::kWorkerSocketFd);
    // And nothing else: descriptors the window's libraries leave open across exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, photo::kWorkerSocketFd + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Our process id: the worker ends when that process is gone.
    std::string application = std::to_string(getpid());
    std::vector<char*> argv{const_cast<char*>(path.c_str()), application.data(), nullptr};
    // Only what the C library and the image library read; none of the user's settings
    // (a library path, a plug-in folder) reaches the decoders.
    std::vector<std::string> env_text{"LC_ALL=C", "VIPS_WARNING=0"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(CompressionError(CommandFailed{"The photo worker could not be started", os_error_text(os_error(rc))}));
    // Photos are encoded at the priority of every other encoder: the window stays smooth.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), tool_nice());
    return Worker(path, pid, std::move(ours));
}

// Workers started and sealed, that have read nothing yet, for the next requests to take.
class Idle {
public:
    std::optional<Worker> take(const std::string& program) {
        std::lock_guard lock(mutex_);
        for (auto it = workers_.rbegin(); it != workers_.rend(); ++it) {
            if (it->program() != program) continue;
            std::optional<Worker> w(std::move(*it));
            workers_.erase(std::next(it).base());
            return w;
        }
        return std::nullopt;
    }
    void give(Worker w) {
        std::lock_guard lock(mutex_);
        // Never more than a run can use at once; the others end.
        if (workers_.size() < kMostWaiting) workers_.push_back(std::move(w));
    }
    bool full(const std::string& program) {
        std::lock_guard lock(mutex_);
        return std::count_if(workers_.begin(), workers_.end(),
                             [&](const Worker& w) { return w.program() == program; }) >= kMostWaiting;
    }
    void clear() {
        std::vector<Worker> gone;
        std::lock_guard lock(mutex_);
        gone.swap(workers_);
    }

private:
    static constexpr std::ptrdiff_t kMostWaiting = 8;
    std::mutex mutex_;
    std::vector<Worker> workers_;
};

Idle& idle() {
    static Idle* workers = new Idle();  // never destroyed: workers end with the process
    return *workers;
}

// 0 when sent; otherwise the errno (EPIPE and ECONNRESET: the worker has gone).
int send_request(int socket, const Request& request, int input_fd, int output_fd) {
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    Request copy = request;
    iovec io{&copy, sizeof copy};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    const int fds[2] = {input_fd, output_fd};
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t n;
    do n = sendmsg(socket, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof copy)) return 0;
    return n < 0 ? errno : EPIPE;
}

bool gone(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }

CompressionOutcome unsafe(std::string detail) {
    return fail(CompressionError(CommandFailed{kUnsafeToRead, "The photo worker " + std::move(detail)}));
}

// What a well-formed reply to a request of `kind` means; nullopt for one that is not. A
// picture the worker could not read is a failed encode; a copy it could not read is one that
// shows a location it could not remove.
std::optional<CompressionOutcome> read_reply(const Reply& r, ssize_t size, photo::RequestKind kind) {
    if (size != static_cast<ssize_t>(sizeof r) || r.magic != photo::kReplyMagic || r.detail_length > sizeof r.detail)
        return std::nullopt;
    std::string detail(r.detail, r.detail_length);
    const bool copy = kind == photo::RequestKind::clean_copy;
    switch (r.status) {
        case ReplyStatus::done: return CompressionOutcome{};
        case ReplyStatus::too_many_pixels:
            if (copy) return std::nullopt;
            return CompressionOutcome(fail(CompressionError(CommandFailed{kTooManyPixels})));
        case ReplyStatus::unreadable:
            return CompressionOutcome(fail(CompressionError(
                copy ? CommandFailed{kLocationNotRemoved, to_utf8_lossy(detail)}
                     : CommandFailed{"The photo could not be decoded", to_utf8_lossy(detail)})));
        case ReplyStatus::write_failed:
            if (r.os_error <= 0) return std::nullopt;
            return CompressionOutcome(fail(CompressionError(IoError{os_error(r.os_error)})));
    }
    return std::nullopt;
}

}  // namespace

std::chrono::milliseconds photo_time_budget(std::uint64_t input_bytes) {
    // A minute of processor time, and a second more for every 2 MB: a 100-megapixel HEIC
    // decodes in well under that on a slow core.
    return std::chrono::milliseconds(60'000 + input_bytes / 2'000);
}

namespace {

std::string in_ms(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

// Sends one request to a fresh worker (one waiting, or a new one), starts the next one's
// worker, and waits for the reply within `limits`, ending the worker on a stop, an overrun or
// nonsense. Whatever happens, the worker ends with its request.
CompressionOutcome run_in_worker(const AppHandle& app, const Request& request, int input_fd, int output_fd,
                                 const WorkerLimits& limits, const std::atomic<bool>& stop, const char* what) {
    using Clock = std::chrono::steady_clock;
    if (stop.load()) return fail(CompressionError(CommandFailed{kStoppedByUser}));
    auto program = worker_program(app);
    if (!program) return fail(std::move(program.error()));
    std::optional<Worker> worker = idle().take(*program);
    // A waiting worker may have gone since (killed by someone, out of memory): then a new one.
    int sent = worker ? send_request(worker->socket(), request, input_fd, output_fd) : EPIPE;
    if (sent != 0 && gone(sent)) {
        if (worker) worker->end();
        auto started = start_worker(*program);
        if (!started) return fail(std::move(started.error()));
        worker.emplace(std::move(started.value()));
        sent = send_request(worker->socket(), request, input_fd, output_fd);
        if (sent != 0 && gone(sent)) return unsafe(worker->how_it_ended() + " before it took the " + what);
    }
    if (sent != 0) return fail(CompressionError(IoError{os_error(sent)}));
    // The next request's worker loads its libraries while this one works.
    if (!idle().full(*program)) {
        if (auto next = start_worker(*program)) idle().give(std::move(next.value()));
    }

    const auto started = Clock::now();
    const auto cpu_at_start = processor_time(worker->pid()).value_or(std::chrono::milliseconds(0));
    auto cpu_seen = cpu_at_start;
    auto last_progress = started;
    for (;;) {
        if (stop.load()) {
            worker->end();
            return fail(CompressionError(CommandFailed{kStoppedByUser}));
        }
        const auto now = Clock::now();
        if (auto cpu = processor_time(worker->pid())) {
            if (*cpu > cpu_seen) {
                cpu_seen = *cpu;
                last_progress = now;
            }
        }
        if (cpu_seen - cpu_at_start > limits.cpu) {
            worker->end();
            return unsafe("worked longer than the " + in_ms(limits.cpu) + " of processor time a " + what + " may take");
        }
        if (now - started >= limits.wall()) {
            worker->end();
            return unsafe("took longer than the " + in_ms(limits.wall()) + " a " + what + " may take");
        }
        if (now - last_progress >= limits.stall) {
            worker->end();
            return unsafe("stopped working: it used no processor time for " + in_ms(limits.stall));
        }
        pollfd p{worker->socket(), POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) {
            worker->end();
            return fail(CompressionError(IoError{os_error(errno)}));
        }
        if (ready <= 0) continue;
        Reply reply;
        ssize_t n;
        do n = recv(worker->socket(), &reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n == 0 || n < 0) return unsafe(worker->how_it_ended());
        auto outcome = read_reply(reply, n, request.kind);
        worker->end();
        if (!outcome) return unsafe("answered with a message that makes no sense");
        return std::move(*outcome);
    }
}

}  // namespace

CompressionOutcome encode_in_worker(const AppHandle& app, int input_fd, int output_fd, const PhotoJob& job,
                                    const std::atomic<bool>& stop) {
    Request request;
    request.kind = photo::RequestKind::encode;
    request.quality = job.quality;
    request.reduce = job.reduce ? 1 : 0;
    request.max_pixels = job.max_pixels;
    request.keep_location = job.keep_location ? 1 : 0;
    return run_in_worker(app, request, input_fd, output_fd, job.limits, stop, "photo");
}

std::chrono::milliseconds clean_time_budget(std::uint64_t input_bytes) {
    // A minute of processor time, and a second more for every 10 MB: reading the metadata is
    // quick, and copying a long film costs the processor little.
    return std::chrono::milliseconds(60'000 + input_bytes / 10'000);
}

CompressionOutcome clean_copy_in_worker(const AppHandle& app, int input_fd, int output_fd, const WorkerLimits& limits,
                                        const std::atomic<bool>& stop) {
    Request request;
    request.kind = photo::RequestKind::clean_copy;
    return run_in_worker(app, request, input_fd, output_fd, limits, stop, "copy");
}

void close_photo_workers() { idle().clear(); }

}  // namespace parvula
