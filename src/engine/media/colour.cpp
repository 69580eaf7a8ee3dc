#include "engine/media/colour.hpp"

#include "engine/os/process.hpp"

namespace parvula {

VideoRange parse_video_range(std::string_view text) {
    // One line per video stream; the first is the one encoded.
    text = text.substr(0, text.find_first_of("\r\n"));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.substr(0, 2) == "PQ" || text.find("2084") != std::string_view::npos) return VideoRange::pq;
    if (text.substr(0, 3) == "HLG" || text.find("B67") != std::string_view::npos) return VideoRange::hlg;
    return VideoRange::standard;
}

VideoRange get_video_range(const AppHandle& app, std::string_view path) {
    auto program = app.resolve_resource("resources/mediainfo");
    if (!program) return VideoRange::standard;
    auto run = run_captured(program->string(), {"--Output=Video;%transfer_characteristics%\\n", plain_file_arg(path)},
                            false);
    if (!run || !run->exited_zero()) return VideoRange::standard;
    return parse_video_range(run->out);
}

}  // namespace parvula
