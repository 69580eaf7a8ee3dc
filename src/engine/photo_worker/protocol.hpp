#pragma once
// What the application and a photo worker say to each other over their socket (a
// SOCK_SEQPACKET pair: one message is one record). A request carries, as SCM_RIGHTS, the
// input open for reading and the result open for writing; the worker answers each request
// with one reply. Both sides are built together, so the records are plain structs; the
// application still checks every reply, since a worker is where hostile files are decoded.
#include <cstdint>

namespace parvula::photo {

// The worker's end of the socket, in the worker.
inline constexpr int kWorkerSocketFd = 3;

inline constexpr std::uint32_t kRequestMagic = 0x50565251;  // "PVRQ"
inline constexpr std::uint32_t kReplyMagic = 0x50565250;    // "PVRP"

enum class RequestKind : std::uint32_t {
    encode = 0,      // the photo encoded to a JPEG
    clean_copy = 1,  // the file copied as it is, less where it was made (photos and films alike)
};

struct Request {
    std::uint32_t magic = kRequestMagic;
    RequestKind kind = RequestKind::encode;
    std::int32_t quality = 0;        // IJG quality
    std::uint32_t reduce = 0;        // 1: the reducing size rule
    std::uint32_t keep_location = 0; // 1: the GPS position and the maker's notes stay in the result
    std::uint32_t reserved = 0;
    std::uint64_t max_pixels = 0;
};

enum class ReplyStatus : std::uint32_t {
    done = 0,
    unreadable = 1,  // for a clean copy: the file holds a location that could not be removed
    too_many_pixels = 2,
    write_failed = 3,  // os_error says why
};

struct Reply {
    std::uint32_t magic = kReplyMagic;
    ReplyStatus status = ReplyStatus::done;
    std::int32_t os_error = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t detail_length = 0;
    char detail[1000] = {};
};

}  // namespace parvula::photo
