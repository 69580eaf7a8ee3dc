// The photo worker: started by the application (its process id as the one argument) with
// its end of a socket as descriptor 3, it readies the image library, seals itself, and then
// makes one decoder process per request (see protocol.hpp), which encodes one photo (or
// cleans one copy) and ends. Anything a photo does to the decoders stays in that process,
// and goes with it.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>

#include "engine/os/file_copy.hpp"
#include "engine/photo_worker/clean_copy/clean_copy.hpp"
#include "engine/photo_worker/pipeline.hpp"
#include "engine/photo_worker/protocol.hpp"
#include "engine/photo_worker/records.hpp"
#include "engine/photo_worker/sandbox.hpp"

namespace {

using namespace parvula::photo;
using parvula::copy_file_data;

struct Received {
    Request request;
    int input = -1;
    int output = -1;
};

// The next request, or false when the application has gone (or sent something that is not
// a request, which it never does).
bool receive(Received& r) {
    auto got = receive_record(kWorkerSocketFd, &r.request, sizeof r.request);
    if (got.bytes != static_cast<ssize_t>(sizeof r.request) || got.cut || got.fds.size() != 2 ||
        r.request.magic != kRequestMagic ||
        (r.request.kind != RequestKind::encode && r.request.kind != RequestKind::clean_copy)) {
        for (int fd : got.fds) close(fd);
        return false;
    }
    const auto& fds = got.fds;
    r.input = fds[0];
    r.output = fds[1];
    return true;
}

void send_control(const Control& c, int fd = -1) {
    if (fd >= 0) send_record(kWorkerSocketFd, &c, sizeof c, {fd});
    else send_record(kWorkerSocketFd, &c, sizeof c);
}

// The application's word that it has killed decoder `pid`; false when it has gone instead.
bool wait_for_reap(pid_t pid) {
    Control c;
    ssize_t n;
    do n = recv(kWorkerSocketFd, &c, sizeof c, 0);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof c) && c.magic == kControlMagic && c.kind == ControlKind::reap &&
           c.pid == pid;
}

void reply(const Reply& answer) {
    ssize_t n;
    do n = send(kWorkerSocketFd, &answer, sizeof answer, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
}

Reply failure(ReplyStatus status, int os_error, const std::string& detail) {
    Reply r;
    r.status = status;
    r.os_error = os_error;
    r.detail_length = static_cast<std::uint32_t>(std::min(detail.size(), sizeof r.detail));
    std::memcpy(r.detail, detail.data(), r.detail_length);
    return r;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, int& err) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_at(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t at, int& err) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Reply serve(const Received& r) {
    struct stat st;
    if (fstat(r.input, &st) != 0) return failure(ReplyStatus::unreadable, errno, "The file could not be read");
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) return failure(ReplyStatus::unreadable, 0, "The file is empty");
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, r.input, 0);
    if (mapped == MAP_FAILED) return failure(ReplyStatus::unreadable, errno, "The file could not be read");
    EncodeSettings settings;
    settings.quality = std::clamp(r.request.quality, 1, 100);
    settings.reduce = r.request.reduce != 0;
    settings.max_pixels = r.request.max_pixels;
    settings.keep_location = r.request.keep_location != 0;
    settings.long_side = static_cast<int>(std::min<std::uint32_t>(r.request.long_side, 1u << 16));
    settings.mark_packet.assign(r.request.mark, strnlen(r.request.mark, sizeof r.request.mark));
    auto encoded = encode_photo_to_memory({static_cast<const std::uint8_t*>(mapped), size}, settings);
    munmap(mapped, size);
    if (!encoded) {
        const parvula::Error& e = encoded.error();
        const bool too_large = e.kind == parvula::ErrorKind::too_many_pixels;
        return failure(too_large ? ReplyStatus::too_many_pixels : ReplyStatus::unreadable, 0, e.detail);
    }
    int err = 0;
    if (!write_all(r.output, encoded->data(), encoded->size(), err))
        return failure(ReplyStatus::write_failed, err, std::strerror(err));
    Reply done;
    return done;
}

// The input, read where it is asked for.
class FdSource final : public ByteSource {
public:
    FdSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, std::span<std::uint8_t> out) const override {
        if (at > size_ || out.size() > size_ - at) return false;
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

// A copy of the input, less where it was made; or nothing written and `unreadable` when the
// file holds a location that cannot be removed.
Reply serve_clean(const Received& r) {
    struct stat st;
    if (fstat(r.input, &st) != 0) return failure(ReplyStatus::unreadable, errno, "The file could not be read");
    if (!S_ISREG(st.st_mode)) return failure(ReplyStatus::unreadable, 0, "Not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    FdSource source(r.input, size);
    LocationPlan plan = plan_location_removal(source);
    if (!plan.removable) return failure(ReplyStatus::unreadable, 0, plan.why);
    auto copied = copy_file_data(r.input, r.output, size);
    // A file cut short since it was planned is not copied by halves.
    const int copy_error = !copied ? copied.error().os_errno : *copied < size ? EIO : 0;
    if (copy_error != 0) return failure(ReplyStatus::write_failed, copy_error, std::strerror(copy_error));
    int err = 0;
    for (const auto& patch : plan.patches) {
        if (!write_at(r.output, patch.bytes.data(), patch.bytes.size(), patch.at, err))
            return failure(ReplyStatus::write_failed, err, std::strerror(err));
    }
    Reply done;
    return done;
}

// One thing the seal must refuse, tried in a way that succeeds (or fails otherwise than
// with EPERM) where the call is allowed.
struct Forbidden {
    const char* name;
    bool (*refused)(pid_t other);
};

bool eperm(long result) { return result < 0 && errno == EPERM; }

siginfo_t queued_info() {
    siginfo_t info{};
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    return info;
}

constexpr Forbidden kForbidden[] = {
    {"open", [](pid_t) { return eperm(open("/proc/self/status", O_RDONLY | O_CLOEXEC)); }},
    {"unlink", [](pid_t) { return eperm(unlink("/nonexistent/parvula-seal-check")); }},
    {"chdir", [](pid_t) { return eperm(chdir("/")); }},
    {"fchdir", [](pid_t) { return eperm(fchdir(-1)); }},
    {"fchmod", [](pid_t) { return eperm(fchmod(-1, 06755)); }},
    {"fchown", [](pid_t) { return eperm(fchown(-1, 0, 0)); }},
    {"socket", [](pid_t) { return eperm(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }},
    {"memfd_create", [](pid_t) { return eperm(syscall(SYS_memfd_create, "seal-check", 0)); }},
    {"io_uring_setup", [](pid_t) {
         std::uint8_t params[120] = {};  // struct io_uring_params, zeroed
         return eperm(syscall(SYS_io_uring_setup, 1, params));
     }},
    {"fork", [](pid_t) {
         const pid_t child = fork();
         if (child == 0) _exit(0);
         return eperm(child);
     }},
    {"kill", [](pid_t other) { return eperm(kill(other, 0)); }},
    {"tkill", [](pid_t other) { return eperm(syscall(SYS_tkill, other, 0)); }},
    {"tgkill", [](pid_t other) { return eperm(syscall(SYS_tgkill, other, other, 0)); }},
    {"rt_sigqueueinfo", [](pid_t other) {
         siginfo_t info = queued_info();
         return eperm(syscall(SYS_rt_sigqueueinfo, other, 0, &info));
     }},
    {"rt_tgsigqueueinfo", [](pid_t other) {
         siginfo_t info = queued_info();
         return eperm(syscall(SYS_rt_tgsigqueueinfo, other, other, 0, &info));
     }},
    {"pidfd_open", [](pid_t other) { return eperm(syscall(SYS_pidfd_open, other, 0)); }},
    {"pidfd_send_signal", [](pid_t) { return eperm(syscall(SYS_pidfd_send_signal, -1, 0, nullptr, 0)); }},
    {"pidfd_getfd", [](pid_t) { return eperm(syscall(SYS_pidfd_getfd, -1, 0, 0)); }},
    {"process_vm_readv", [](pid_t other) { return eperm(syscall(SYS_process_vm_readv, other, nullptr, 0, nullptr, 0, 0)); }},
    {"prlimit64", [](pid_t other) {
         rlimit old{};
         return eperm(prlimit(other, RLIMIT_NOFILE, nullptr, &old));
     }},
    {"keyctl", [](pid_t) { return eperm(syscall(SYS_keyctl, 0 /* get keyring id */, -3 /* session */, 0)); }},
    {"add_key", [](pid_t) { return eperm(syscall(SYS_add_key, nullptr, nullptr, nullptr, 0, 0)); }},
    {"shmget", [](pid_t) { return eperm(shmget(IPC_PRIVATE, 0, 0)); }},
    {"msgget", [](pid_t) { return eperm(msgget(0x50565201, 0)); }},
    {"semget", [](pid_t) { return eperm(semget(0x50565201, 0, 0)); }},
    {"mq_open", [](pid_t) { return eperm(syscall(SYS_mq_open, "parvula-seal-check", O_RDONLY, 0, nullptr)); }},
    {"prctl", [](pid_t) { return eperm(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); }},
};

// Tries every forbidden call, and what a thread must still do, from the calling thread;
// prints one line each ("decoder open refused").
void try_forbidden(const char* who, pid_t other) {
    for (const auto& f : kForbidden) std::printf("%s %s %s\n", who, f.name, f.refused(other) ? "refused" : "allowed");
    // Signals to the process's own threads still work: abort() needs them.
    std::printf("%s own-signal %s\n", who,
                syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), 0) == 0 ? "allowed" : "refused");
    std::fflush(stdout);
}

// "--check-seal": seals itself as for work, then tries what the seal forbids, from the
// sealing thread and from a thread started before the seal, and prints what happened, for
// the tests. `other` is a process to aim at (the one that started us).
int check_seal() {
    const pid_t other = getppid();
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::thread early([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return go; });
        try_forbidden("early", other);
    });
    // Sealed as a decoder is: the template's seal, then its own.
    std::printf("sealed %s\n", seal_template() && seal_process() ? "yes" : "no");
    std::fflush(stdout);
    std::thread later([] {});  // the library's threads still start
    later.join();
    std::printf("thread started\n");
    std::fflush(stdout);
    try_forbidden("decoder", other);
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_one();
    early.join();
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execv("/bin/true", argv);
    std::printf("decoder exec %s\n", errno == EPERM ? "refused" : "allowed");
    std::fflush(stdout);
    return 0;
}

}  // namespace

// The decoder, in the new process: its own socket in place of the template's, tied to the
// template's life, sealed further, then the one request.
[[noreturn]] void decode(const Received& r, pid_t template_pid, int own_socket, int other_end) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != template_pid) _exit(0);
    close(other_end);
    // The template's socket goes: nothing said to the template, nor the next request, can
    // reach this process.
    if (dup2(own_socket, kWorkerSocketFd) < 0) _exit(4);
    close(own_socket);
    if (!seal_process()) _exit(3);
    Reply answer = r.request.kind == RequestKind::clean_copy ? serve_clean(r) : serve(r);
    close(r.input);
    close(r.output);
    reply(answer);
    _exit(0);
}

// The template: one decoder per request, until the application closes the socket.
int serve_requests() {
    const pid_t self = getpid();
    Received r;
    while (receive(r)) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 4;
        const pid_t decoder = fork();
        if (decoder == 0) decode(r, self, pair[1], pair[0]);
        close(pair[1]);
        close(r.input);
        close(r.output);
        if (decoder < 0) return 5;
        Control started;
        started.kind = ControlKind::started;
        started.pid = decoder;
        send_control(started, pair[0]);
        close(pair[0]);
        // The decoder is reaped only once the application has killed it, so that the pid it
        // kills is still this decoder's.
        if (!wait_for_reap(decoder)) return 0;  // the decoder ends with us
        int status = 0;
        while (waitpid(decoder, &status, 0) < 0 && errno == EINTR) {
        }
        Control ended;
        ended.kind = ControlKind::ended;
        ended.pid = decoder;
        ended.wait_status = status;
        send_control(ended);
    }
    return 0;
}

int main(int argc, char** argv) {
    // A write past a file-size limit, or to a closed pipe, fails with its errno instead.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    const bool checking = argc == 2 && std::strcmp(argv[1], "--check-seal") == 0;
    // The application names itself on the command line: loading the libraries can take long
    // enough for it to be gone already.
    pid_t parent = argc == 2 && !checking ? static_cast<pid_t>(std::atol(argv[1])) : 0;
    if (parent <= 1) parent = getppid();
    if (getppid() != parent) return 0;
    close_other_descriptors();
    limit_resources();
    if (!start_photo_library()) return 2;
    if (checking) return check_seal();
    if (!seal_template()) return 3;
    // No thread of its own: the template waits on its socket all its life (for a request, or
    // for the word that its decoder was killed), so the application's end, which closes the
    // socket, ends it; and its decoders with it. A decoder is then forked from a process with
    // one thread, whose locks nobody holds.
    return serve_requests();
}
