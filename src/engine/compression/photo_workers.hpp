#pragma once
// Photos are decoded and encoded, and copies cleaned, in worker processes (see engine/photo_worker): the
// application starts them as they are needed, hands each one photo at a time as two open
// descriptors, and reuses it for the next. A worker that crashes, runs out of its memory or
// time, or answers nonsense fails only the photo it had, and is replaced for the next.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"

namespace parvula {

struct PhotoJob {
    int quality = 80;  // IJG quality
    bool reduce = false;
    std::uint64_t max_pixels = 100'000'000;
    bool keep_location = false;  // the GPS position and the maker's notes stay in the EXIF
    std::chrono::milliseconds budget{120'000};  // how long the photo may take
};

// Encodes the photo open at `input_fd` into the file open for writing at `output_fd` in a
// worker. Returns within about 100 ms of `stop` being raised (the worker is then ended).
// Failures: CommandFailed kTooManyPixels; CommandFailed "The photo could not be decoded"
// with the decoder's words; CommandFailed kUnsafeToRead when the worker died, overran or
// misbehaved; IoError when the result could not be written; kStoppedByUser.
CompressionOutcome encode_in_worker(const AppHandle& app, int input_fd, int output_fd, const PhotoJob& job,
                                    const std::atomic<bool>& stop);

// Copies the file open at `input_fd` into the file open for writing at `output_fd` in a
// worker, less where it was made: GPS, place names and the like are taken out in place (same
// length, same offsets, pictures and samples untouched), and a file without them is copied
// byte for byte, holes left as holes. JPEG, PNG, WebP, HEIC, MP4 and MOV are cleaned; a file
// of another kind is copied as it is when it shows no sign of a location. Returns within
// about 100 ms of `stop` being raised. Failures: CommandFailed kLocationNotRemoved, with
// the worker's words as detail, when the file holds a location (or a sign of one) that cannot
// be removed, and nothing is then written; CommandFailed kUnsafeToRead when
// the worker died, overran or misbehaved; IoError when the copy could not be written;
// kStoppedByUser. After a failure the output holds nothing of use.
CompressionOutcome clean_copy_in_worker(const AppHandle& app, int input_fd, int output_fd,
                                        std::chrono::milliseconds budget, const std::atomic<bool>& stop);

// How long a copy of this many bytes may take to clean.
std::chrono::milliseconds clean_time_budget(std::uint64_t input_bytes);

// How long a photo of this many bytes may take before its worker is ended: generous, since
// a slow machine must not fail good photos; what it bounds is a file that never ends.
std::chrono::milliseconds photo_time_budget(std::uint64_t input_bytes);

// Ends every idle worker now (they also end by themselves when the application does).
void close_photo_workers();

}  // namespace parvula
