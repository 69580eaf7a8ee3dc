// The photo worker: started by the application (its process id as the one argument) with
// its end of a socket as descriptor 3, it readies the image library, seals itself, then
// encodes one photo (or cleans one copy) per request until the socket closes. Anything a photo does to the decoders stays in this process.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "engine/photo_worker/clean_copy.hpp"
#include "engine/photo_worker/pipeline.hpp"
#include "engine/photo_worker/protocol.hpp"
#include "engine/photo_worker/sandbox.hpp"

namespace {

using namespace parvula::photo;

struct Received {
    Request request;
    int input = -1;
    int output = -1;
};

// The next request, or false when the application has gone (or sent something that is not
// a request, which it never does).
bool receive(Received& r) {
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec io{&r.request, sizeof r.request};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(kWorkerSocketFd, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    if (n != static_cast<ssize_t>(sizeof r.request) || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) ||
        fds.size() != 2 || r.request.magic != kRequestMagic ||
        (r.request.kind != RequestKind::encode && r.request.kind != RequestKind::clean_copy)) {
        for (int fd : fds) close(fd);
        return false;
    }
    r.input = fds[0];
    r.output = fds[1];
    return true;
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
    auto encoded = encode_photo_to_memory({static_cast<const std::uint8_t*>(mapped), size}, settings);
    munmap(mapped, size);
    if (!encoded) {
        const auto& f = encoded.error();
        const auto status = f.kind == PhotoError::too_many_pixels ? ReplyStatus::too_many_pixels
                            : f.kind == PhotoError::write_failed  ? ReplyStatus::write_failed
                                                                  : ReplyStatus::unreadable;
        return failure(status, f.os_error, f.detail);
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

// `length` bytes from `at` of the input to the same place in the output, in the kernel where
// it can.
bool copy_range(int in, int out, std::uint64_t at, std::uint64_t length, int& err) {
    bool kernel = true;
    std::vector<std::uint8_t> buffer;
    while (length > 0) {
        if (kernel) {
            loff_t from = static_cast<loff_t>(at), to = static_cast<loff_t>(at);
            ssize_t n = copy_file_range(in, &from, out, &to, std::min<std::uint64_t>(length, 1ull << 30), 0);
            if (n > 0) {
                at += static_cast<std::uint64_t>(n);
                length -= static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                err = EIO;  // the input is shorter than it was
                return false;
            }
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) {
                err = errno;
                return false;
            }
            kernel = false;
            buffer.resize(1 << 20);
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
        ssize_t n = pread(in, buffer.data(), piece, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
            ssize_t w = pwrite(out, buffer.data() + done, static_cast<std::size_t>(n) - done,
                               static_cast<off_t>(at + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(w);
        }
        at += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// The whole input into the output, holes left as holes: a copy writes no more than the
// file's real data.
bool copy_file(int in, int out, std::uint64_t size, int& err) {
    std::uint64_t at = 0;
    while (at < size) {
        off_t data = lseek(in, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            return copy_range(in, out, at, size - at, err);  // no hole support: copy it all
        }
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0) hole = static_cast<off_t>(size);
        const auto from = static_cast<std::uint64_t>(data);
        const auto to = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
        if (from >= size) break;
        if (to > from && !copy_range(in, out, from, to - from, err)) return false;
        at = std::max(to, from + 1);
    }
    if (ftruncate(out, static_cast<off_t>(size)) != 0) {
        err = errno;
        return false;
    }
    return true;
}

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
    int err = 0;
    if (!copy_file(r.input, r.output, size, err)) return failure(ReplyStatus::write_failed, err, std::strerror(err));
    for (const auto& patch : plan.patches) {
        if (!write_at(r.output, patch.bytes.data(), patch.bytes.size(), patch.at, err))
            return failure(ReplyStatus::write_failed, err, std::strerror(err));
    }
    Reply done;
    return done;
}

// "--check-seal": seals itself as for work, then tries what the seal forbids and prints
// what happened, one line each ("open refused"), for the tests.
int check_seal() {
    std::printf("sealed %s\n", seal_process() ? "yes" : "no");
    std::fflush(stdout);
    auto say = [](const char* what, bool refused) {
        std::printf("%s %s\n", what, refused ? "refused" : "allowed");
        std::fflush(stdout);
    };
    std::thread thread([] {});  // the library's threads still start
    thread.join();
    std::printf("thread started\n");
    std::fflush(stdout);
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    say("open", fd < 0 && errno == EPERM);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    say("socket", fd < 0 && errno == EPERM);
    pid_t child = fork();
    if (child == 0) _exit(0);
    say("fork", child < 0 && errno == EPERM);
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execv("/bin/true", argv);
    say("exec", errno == EPERM);
    return 0;
}

}  // namespace

// Ends this worker as soon as the application (`parent`, which names itself on the command
// line: loading the libraries can take long enough for it to be gone already) has gone, even
// in the middle of a photo. A worker between photos also ends when its socket closes.
void end_with_the_application(pid_t parent) {
    if (parent <= 1) parent = getppid();
    if (getppid() != parent) _exit(0);
    std::thread([parent] {
        while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        _exit(0);
    }).detach();
}

int main(int argc, char** argv) {
    // A write past a file-size limit, or to a closed pipe, fails with its errno instead.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    const bool checking = argc == 2 && std::strcmp(argv[1], "--check-seal") == 0;
    end_with_the_application(argc == 2 && !checking ? static_cast<pid_t>(std::atol(argv[1])) : 0);
    limit_resources();
    if (!start_photo_library()) return 2;
    if (checking) return check_seal();
    if (!seal_process()) return 3;
    Received r;
    while (receive(r)) {
        Reply answer = r.request.kind == RequestKind::clean_copy ? serve_clean(r) : serve(r);
        close(r.input);
        close(r.output);
        reply(answer);
    }
    return 0;
}
