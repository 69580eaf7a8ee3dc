#pragma once
// How a video's pictures are meant to be shown (read by the video probe, video_probe.hpp).
#include <string_view>

namespace parvula {

enum class VideoRange {
    standard,  // SDR, or nothing known
    pq,        // HDR10-style (SMPTE ST 2084)
    hlg,       // hybrid log-gamma, as phones record HDR
};

// MediaInfo's transfer characteristics text ("PQ", "HLG", "BT.709"...) as a range. Anything
// unknown reads as standard: a video is only ever tone-mapped when it says it is HDR.
VideoRange parse_video_range(std::string_view text);

}  // namespace parvula
