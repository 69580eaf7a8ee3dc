#pragma once
// How a video's pictures are meant to be shown, through the bundled MediaInfo program.
#include <atomic>
#include <string_view>

#include "engine/app_handle.hpp"

namespace parvula {

enum class VideoRange {
    standard,  // SDR, or nothing known
    pq,        // HDR10-style (SMPTE ST 2084)
    hlg,       // hybrid log-gamma, as phones record HDR
};

// The transfer of the file's first video stream. Anything unknown reads as standard: a video
// is only ever tone-mapped when it says it is HDR; so does a probe that overran its time or
// was stopped by `stop`.
VideoRange get_video_range(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop = nullptr);

// MediaInfo's transfer characteristics text ("PQ", "HLG", "BT.709"...) as a range.
VideoRange parse_video_range(std::string_view text);

}  // namespace parvula
