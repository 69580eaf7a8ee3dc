#pragma once
// Sending and receiving one record with the descriptors it carries (SCM_RIGHTS), as the
// application and the photo workers do on their SOCK_SEQPACKET sockets (see protocol.hpp).
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace parvula::photo {

// Sends `size` bytes of `record` with `fds`; 0 when sent whole, else the errno (EPIPE when
// only part went).
inline int send_record(int socket, const void* record, std::size_t size, std::initializer_list<int> fds = {}) {
    constexpr std::size_t kMost = 2;
    char space[CMSG_SPACE(kMost * sizeof(int))] = {};
    iovec io{const_cast<void*>(record), size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    if (fds.size() > 0 && fds.size() <= kMost) {
        msg.msg_control = space;
        msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds.begin(), fds.size() * sizeof(int));
    }
    ssize_t n;
    do n = sendmsg(socket, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(size)) return 0;
    return n < 0 ? errno : EPIPE;
}

// What receive_record got: recvmsg's result (-1 with errno set, 0 at the end), whether the
// record or its descriptors were cut, and the descriptors (close-on-exec), now the caller's.
struct ReceivedRecord {
    ssize_t bytes = -1;
    bool cut = false;
    std::vector<int> fds;
};

// Receives one record of at most `size` bytes into `record`, with up to two descriptors.
inline ReceivedRecord receive_record(int socket, void* record, std::size_t size, int flags = 0) {
    ReceivedRecord r;
    char space[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec io{record, size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    do r.bytes = recvmsg(socket, &msg, flags | MSG_CMSG_CLOEXEC);
    while (r.bytes < 0 && errno == EINTR);
    if (r.bytes < 0) return r;
    r.cut = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            r.fds.push_back(fd);
        }
    }
    return r;
}

}  // namespace parvula::photo
