#pragma once
// How a video's pictures are meant to be shown, as MediaInfo words it.
#include <string_view>

#include "engine/types/video_facts.hpp"

namespace parvula {

// MediaInfo's transfer characteristics text ("PQ", "HLG", "BT.709"...) as a range. Anything
// unknown reads as standard: a video is only ever tone-mapped when it says it is HDR.
VideoRange parse_video_range(std::string_view text);

}  // namespace parvula
