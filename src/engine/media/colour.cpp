#include "engine/media/colour.hpp"

#include "engine/media/mediainfo.hpp"

namespace parvula {

VideoRange parse_video_range(std::string_view text) {
    // One line per video stream; the first is the one encoded.
    text = text.substr(0, text.find_first_of("\r\n"));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.substr(0, 2) == "PQ" || text.find("2084") != std::string_view::npos) return VideoRange::pq;
    if (text.substr(0, 3) == "HLG" || text.find("B67") != std::string_view::npos) return VideoRange::hlg;
    return VideoRange::standard;
}

VideoRange get_video_range(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop) {
    auto run = run_mediainfo(app, path, "--Output=Video;%transfer_characteristics%\\n", stop);
    if (!run || run->end != RunEnd::exited || !run->exited_zero()) return VideoRange::standard;
    return parse_video_range(run->out);
}

}  // namespace parvula
