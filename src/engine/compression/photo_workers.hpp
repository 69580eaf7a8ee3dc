#pragma once
// Photos are decoded and encoded, and copies cleaned, in worker processes (see engine/photo_worker).
// A worker loads the libraries, seals itself and reads no file; for each request (a photo or
// a copy, handed over as two open descriptors) it makes a decoder process that serves that
// request alone and is then killed, so no process that has read one file reads the next.
// Workers wait between requests for the next. A decoder that crashes, runs out of its memory
// or time, or answers nonsense fails only its own file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// How long a worker may take over its request.
struct WorkerLimits {
    // The processor time it may use, its threads together: what the work costs, however long
    // it waits for a core (a busy machine must not fail good photos).
    std::chrono::milliseconds cpu{120'000};
    // A worker that uses no processor time and has not answered for this long is stuck.
    std::chrono::milliseconds stall{30'000};
    // And whatever happens, it ends after this: a worker at nice 10 beside two busy programs
    // on its core gets about a twentieth of it.
    std::chrono::milliseconds wall() const { return cpu * 20; }
};

struct PhotoJob {
    int quality = 80;  // IJG quality
    bool reduce = false;
    int long_side = 0;  // above 0 (without reduce): the longer side at most this many pixels
    std::uint64_t max_pixels = 100'000'000;
    bool keep_location = false;  // the GPS position and the maker's notes stay in the EXIF
    std::string mark_packet;     // Parvula's mark for the result (engine/media/mark.hpp); none when empty
    WorkerLimits limits;
};

// Encodes the photo open at `input_fd` into the file open for writing at `output_fd` in a
// worker. Returns within about 100 ms of `stop` being raised (the worker is then ended).
// Failures: too_many_pixels; unreadable_photo with the decoder's words; kUnsafeToRead when
// the worker died, overran or misbehaved; io when the result could not be written; stopped.
CompressionOutcome encode_in_worker(const AppHandle& app, int input_fd, int output_fd, const PhotoJob& job,
                                    const std::atomic<bool>& stop);

// Copies the file open at `input_fd` into the file open for writing at `output_fd` in a
// worker, less where it was made: GPS, place names and the like are taken out in place (same
// length, same offsets, pictures and samples untouched), and a file without them is copied
// byte for byte, holes left as holes. JPEG, PNG, WebP, HEIC, MP4 and MOV are cleaned; a file
// of another kind is copied as it is when it shows no sign of a location. Returns within
// about 100 ms of `stop` being raised. Failures: kLocationNotRemoved, with
// the worker's words as detail, when the file holds a location (or a sign of one) that cannot
// be removed, and nothing is then written; kUnsafeToRead when
// the worker died, overran or misbehaved; io when the copy could not be written;
// stopped. After a failure the output holds nothing of use.
CompressionOutcome clean_copy_in_worker(const AppHandle& app, int input_fd, int output_fd, const WorkerLimits& limits,
                                        const std::atomic<bool>& stop);

// The processor time a copy of this many bytes may take to clean.
std::chrono::milliseconds clean_time_budget(std::uint64_t input_bytes);

// The processor time a photo of this many bytes may take before its worker is ended:
// generous, since a slow machine must not fail good photos; what it bounds is a file that
// never ends.
std::chrono::milliseconds photo_time_budget(std::uint64_t input_bytes);

// Ends every waiting worker now (they also end by themselves when the application does).
void close_photo_workers();

}  // namespace parvula
