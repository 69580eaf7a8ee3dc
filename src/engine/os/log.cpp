#include "engine/os/log.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace parvula {

namespace {

struct Stream {
    int fd;
    std::mutex m;
    std::atomic<std::uint64_t> dropped{0};
    std::uint64_t told = 0;  // drops already reported, under m
};

Stream& stream(LogStream s) {
    static Stream out{STDOUT_FILENO};
    static Stream err{STDERR_FILENO};
    return s == LogStream::out ? out : err;
}

// Writes all of `data` if the reader takes it without our waiting. A pipe that says it can
// be written takes PIPE_BUF bytes at once, so each piece is at most that.
bool write_now(int fd, std::string_view data) {
    while (!data.empty()) {
        pollfd p{fd, POLLOUT, 0};
        int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLOUT)) return false;
        ssize_t n = write(fd, data.data(), std::min<std::size_t>(data.size(), PIPE_BUF));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void put(LogStream to, std::string_view text) {
    auto& s = stream(to);
    std::lock_guard lock(s.m);
    const auto dropped = s.dropped.load();
    if (dropped > s.told) {
        auto notice = "[" + std::to_string(dropped - s.told) + " pieces of log dropped: nobody was reading]\n";
        if (!write_now(s.fd, notice)) {
            ++s.dropped;
            return;
        }
        s.told = dropped;
    }
    if (!write_now(s.fd, text)) ++s.dropped;
}

}  // namespace

void log_line(LogStream to, std::string_view text) {
    std::string line(text);
    line += '\n';
    put(to, line);
}

void log_bytes(LogStream to, std::string_view bytes) { put(to, bytes); }

std::uint64_t dropped_log_pieces(LogStream on) { return stream(on).dropped.load(); }

}  // namespace parvula
