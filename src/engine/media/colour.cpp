#include "engine/media/colour.hpp"

namespace parvula {

VideoRange parse_video_range(std::string_view text) {
    // One line per video stream; the first is the one encoded.
    text = text.substr(0, text.find_first_of("\r\n"));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.substr(0, 2) == "PQ" || text.find("2084") != std::string_view::npos) return VideoRange::pq;
    if (text.substr(0, 3) == "HLG" || text.find("B67") != std::string_view::npos) return VideoRange::hlg;
    return VideoRange::standard;
}

}  // namespace parvula
