#pragma once
// What the application and a photo worker say to each other (SOCK_SEQPACKET pairs: one
// message is one record).
//
// The worker program is a template: it loads the libraries, seals itself, and reads no file.
// For each request (on its socket, descriptor 3) it makes a new process, the decoder, which
// seals itself further, serves that request alone and ends:
//   application -> template:  Request, with the input open for reading and the result open
//                             for writing as SCM_RIGHTS
//   template -> application:  Control started (the decoder's pid), with the application's end
//                             of a socket of the decoder's own as SCM_RIGHTS
//   decoder -> application:   Reply, on that socket; then the decoder ends (or is killed)
//   application -> template:  Control reap, once the decoder has been killed (SIGKILL)
//   template -> application:  Control ended, with the decoder's wait status
// So no process that has read one file reads the next, and the libraries load once. Both sides are built together, so the records are plain structs; the
// application still checks every reply, since a worker is where hostile files are decoded.
#include <cstdint>

namespace parvula::photo {

// The worker's end of the socket, in the worker.
inline constexpr int kWorkerSocketFd = 3;

inline constexpr std::uint32_t kRequestMagic = 0x50565251;  // "PVRQ"
inline constexpr std::uint32_t kReplyMagic = 0x50565250;    // "PVRP"
inline constexpr std::uint32_t kControlMagic = 0x50565243;  // "PVRC"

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
    std::uint32_t long_side = 0;     // above 0 (and reduce 0): the longer side at most this many pixels
    std::uint64_t max_pixels = 0;
    // The XMP packet of Parvula's mark for the result (engine/media/mark.hpp), NUL-ended;
    // empty for none.
    char mark[512] = {};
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
    std::uint32_t detail_length = 0;
    char detail[1000] = {};
};

enum class ControlKind : std::uint32_t {
    started = 1,  // pid: the decoder's
    reap = 2,     // pid: the decoder the application has killed
    ended = 3,    // pid and wait_status: the decoder, reaped
};

struct Control {
    std::uint32_t magic = kControlMagic;
    ControlKind kind = ControlKind::started;
    std::int32_t pid = -1;
    std::int32_t wait_status = 0;
};

}  // namespace parvula::photo
