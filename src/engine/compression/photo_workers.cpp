#include "engine/compression/photo_workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/os/process.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/photo_worker/protocol.hpp"
#include "engine/photo_worker/records.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

using photo::Reply;
using photo::ReplyStatus;
using photo::Request;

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

Result<std::string> worker_program(const AppHandle& app) {
    auto program = app.resolve_resource("resources/parvula-photo-worker");
    if (!program) return fail(Error::command("The photo worker could not be found", program.error().text()));
    return program->string();
}

Result<Worker> start_worker(const std::string& path) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(Error::io(errno));
    UniqueFd ours(pair[0]), theirs(pair[1]);
    // Nothing to read, and nothing said on the terminal: a hostile file could make a decoder
    // warn without end. What a worker has to say comes back in its replies.
    UniqueFd null_out(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null_out) return fail(Error::io(errno));
    // Our process id: the worker ends when that process is gone.
    const std::vector<std::string> args{std::to_string(getpid())};
    // Only what the C library and the image library read; none of the user's settings
    // (a library path, a plug-in folder) reaches the decoders. Huge pages for the worker's
    // heap, where the system allows them (see start_photo_library).
    const std::vector<std::string> environment{"LC_ALL=C", "VIPS_WARNING=0", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};
    SpawnOptions options;
    // A worker waits between requests for the next, whichever thread sends it; it ends when
    // its socket closes, as it does when this process ends.
    options.ends_with_thread = false;
    options.default_signals = true;
    // Photos are encoded at the priority of every other encoder: the window stays smooth.
    auto started = spawn_program(path, args,
                                 {{null_out.get(), 1}, {null_out.get(), 2}, {theirs.get(), photo::kWorkerSocketFd}},
                                 false, &environment, options);
    if (!started)
        return fail(Error::command("The photo worker could not be started", started.error().text()));
    return Worker(path, started->pid, std::move(ours));
}

// Workers (templates, which never read a file) between requests, for the next one to take.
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
    void clear() {
        std::vector<Worker> gone;
        std::lock_guard lock(mutex_);
        gone.swap(workers_);
    }

private:
    static constexpr std::size_t kMostWaiting = 8;
    std::mutex mutex_;
    std::vector<Worker> workers_;
};

Idle& idle() {
    static Idle* workers = new Idle();  // never destroyed: workers end with the process
    return *workers;
}

// 0 when sent; otherwise the errno (EPIPE and ECONNRESET: the worker has gone).
int send_request(int socket, const Request& request, int input_fd, int output_fd) {
    return photo::send_record(socket, &request, sizeof request, {input_fd, output_fd});
}

bool gone(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }

CompressionOutcome unsafe(std::string detail) {
    return fail(Error::command(kUnsafeToRead, "The photo worker " + std::move(detail)));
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
            return CompressionOutcome(fail(Error::too_many_pixels()));
        case ReplyStatus::unreadable:
            return CompressionOutcome(fail(copy ? Error::command(kLocationNotRemoved, to_utf8_lossy(detail))
                                                : Error::unreadable_photo(to_utf8_lossy(detail))));
        case ReplyStatus::write_failed:
            if (r.os_error <= 0) return std::nullopt;
            return CompressionOutcome(fail(Error::io(r.os_error)));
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

using Clock = std::chrono::steady_clock;

std::string in_ms(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

// One control message from the template and the descriptor it carries; `size` 0 when the
// template has gone, -1 when nothing was there yet.
struct ControlMessage {
    ssize_t size = -1;
    photo::Control control;
    UniqueFd fd;
    bool extra = false;  // more descriptors than one, or a cut message
};

ControlMessage read_control(int socket) {
    ControlMessage m;
    auto got = photo::receive_record(socket, &m.control, sizeof m.control, MSG_DONTWAIT);
    m.size = got.bytes;
    if (m.size < 0 && errno != EAGAIN && errno != EWOULDBLOCK) m.size = 0;  // a broken socket: gone
    m.extra = got.cut || got.fds.size() > 1;
    for (std::size_t i = 0; i < got.fds.size(); ++i) {
        if (i == 0) m.fd = UniqueFd(got.fds[i]);
        else close(got.fds[i]);
    }
    return m;
}

bool well_formed(const ControlMessage& m, photo::ControlKind kind) {
    return m.size == static_cast<ssize_t>(sizeof m.control) && !m.extra && m.control.magic == photo::kControlMagic &&
           m.control.kind == kind && m.control.pid > 0;
}

std::string end_text(int status) {
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// Watches a process at work: ends the wait on a stop, or when it has used more than its
// processor time, taken more than the wall-clock ceiling, or used no processor time for the
// stall limit. Each call to `check` says why it must end, or nothing.
class WorkWatch {
public:
    WorkWatch(pid_t pid, const WorkerLimits& limits, const char* what)
        : pid_(pid), limits_(limits), what_(what), started_(Clock::now()), last_progress_(started_) {
        cpu_at_start_ = cpu_seen_ = processor_time(pid).value_or(std::chrono::milliseconds(0));
    }
    std::optional<std::string> check() {
        const auto now = Clock::now();
        if (auto cpu = processor_time(pid_); cpu && *cpu > cpu_seen_) {
            cpu_seen_ = *cpu;
            last_progress_ = now;
        }
        if (cpu_seen_ - cpu_at_start_ > limits_.cpu)
            return "worked longer than the " + in_ms(limits_.cpu) + " of processor time a " + what_ + " may take";
        if (now - started_ >= limits_.wall())
            return "took longer than the " + in_ms(limits_.wall()) + " a " + what_ + " may take";
        if (now - last_progress_ >= limits_.stall)
            return "stopped working: it used no processor time for " + in_ms(limits_.stall);
        return std::nullopt;
    }

private:
    pid_t pid_;
    WorkerLimits limits_;
    std::string what_;
    Clock::time_point started_, last_progress_;
    std::chrono::milliseconds cpu_at_start_{0}, cpu_seen_{0};
};

// Waits up to 100 ms for `fd` to be readable; false on a poll failure (errno set).
bool wait_readable(int fd, bool& ready) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 100);
    ready = r > 0;
    return r >= 0 || errno == EINTR;
}

// Sends one request to a worker (a waiting one, or a new one), which makes a decoder for it,
// and waits for the decoder's reply within `limits`, ending the decoder on a stop, an overrun
// or nonsense. Whatever happens, the decoder ends with its request; the worker, which has
// read nothing, waits for the next one.
CompressionOutcome run_in_worker(const AppHandle& app, const Request& request, int input_fd, int output_fd,
                                 const WorkerLimits& limits, const std::atomic<bool>& stop, const char* what) {
    if (stop.load()) return fail(Error::stopped());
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
    if (sent != 0) {
        idle().give(std::move(*worker));
        return fail(Error::io(sent));
    }

    // The decoder's pid and socket (a new worker loads its libraries first).
    ControlMessage started;
    {
        WorkWatch watch(worker->pid(), limits, what);
        for (;;) {
            if (stop.load()) {
                worker->end();
                return fail(Error::stopped());
            }
            if (auto why = watch.check()) {
                worker->end();
                return unsafe(*why);
            }
            bool ready = false;
            if (!wait_readable(worker->socket(), ready)) {
                worker->end();
                return fail(Error::io(errno));
            }
            if (!ready) continue;
            started = read_control(worker->socket());
            if (started.size < 0) continue;
            if (started.size == 0) return unsafe(worker->how_it_ended() + " before it took the " + what);
            if (!well_formed(started, photo::ControlKind::started) || !started.fd) {
                worker->end();
                return unsafe("answered with a message that makes no sense");
            }
            break;
        }
    }
    const pid_t decoder = started.control.pid;
    const int channel = started.fd.get();

    // Its reply, or why there is none; `ended_by_itself` when its socket closed first.
    std::optional<CompressionOutcome> outcome;
    bool ended_by_itself = false;
    WorkWatch watch(decoder, limits, what);
    while (!outcome && !ended_by_itself) {
        if (stop.load()) {
            outcome = fail(Error::stopped());
            break;
        }
        if (auto why = watch.check()) {
            outcome = unsafe(*why);
            break;
        }
        bool ready = false;
        if (!wait_readable(channel, ready)) {
            outcome = fail(Error::io(errno));
            break;
        }
        if (!ready) continue;
        Reply reply;
        ssize_t n;
        do n = recv(channel, &reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            ended_by_itself = true;
            break;
        }
        outcome = read_reply(reply, n, request.kind);
        if (!outcome) outcome = unsafe("answered with a message that makes no sense");
    }

    // The decoder ends here, whatever it was doing, and the worker reaps it: only then can its
    // pid be another process's.
    kill(decoder, SIGKILL);
    photo::Control reap;
    reap.kind = photo::ControlKind::reap;
    reap.pid = decoder;
    ssize_t n;
    do n = send(worker->socket(), &reap, sizeof reap, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    std::optional<int> status;
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (n == static_cast<ssize_t>(sizeof reap) && Clock::now() < give_up) {
        bool ready = false;
        if (!wait_readable(worker->socket(), ready)) break;
        if (!ready) continue;
        auto ended = read_control(worker->socket());
        if (ended.size < 0) continue;
        if (well_formed(ended, photo::ControlKind::ended) && ended.control.pid == decoder && !ended.fd)
            status = ended.control.wait_status;
        break;
    }
    if (status) idle().give(std::move(*worker));
    else worker->end();
    if (ended_by_itself) return unsafe(status ? end_text(*status) : worker->how_it_ended());
    return std::move(*outcome);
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
    request.long_side = job.long_side > 0 ? static_cast<std::uint32_t>(job.long_side) : 0;
    // A mark is a few hundred bytes; one that would not fit is not sent cut short.
    if (job.mark_packet.size() < sizeof request.mark)
        std::memcpy(request.mark, job.mark_packet.data(), job.mark_packet.size());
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
