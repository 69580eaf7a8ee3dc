/*
 * Asks MediaInfo for one tagged text line per stream and folds those lines into a single
 * VideoProbe. The text is parsed only after the program has exited with status zero; any other
 * outcome gives the default probe. Fields missing from the text likewise keep their defaults.
 */
#include "engine/media/video_probe.hpp"

#include <algorithm>
#include <charconv>

#include "engine/media/mediainfo.hpp"

namespace parvula {

namespace {

// The leading number of `text` ("2 / 1" for a parametric-stereo track reads as 2), or 0.
template <typename Number>
Number leading_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty, negative or too large a number gives 0, which callers read as unknown.
    return ec == std::errc() && value > 0 ? value : Number{};
}

}  // namespace

VideoProbe parse_video_probe(std::string_view text) {
    VideoProbe probe;
    bool seen_video = false;
    while (!text.empty()) {
        // Either character ends a line, so "\r\n" leaves an empty line, skipped below.
        const auto end = text.find_first_of("\r\n");
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        const char kind = line.front();
        line.remove_prefix(1);
        if (kind == 'V' && !seen_video) {
            // The first video stream is the one encoded.
            seen_video = true;
            // "PQ|23.976|10" splits into transfer "PQ", rate 23.976 and depth 10; without a bar,
            // the whole line is the transfer.
            const auto bar = line.find('|');
            probe.range = parse_video_range(line.substr(0, bar));
            if (bar == std::string_view::npos) continue;
            line.remove_prefix(bar + 1);
            const auto depth_bar = line.find('|');
            probe.frame_rate = leading_number<double>(line.substr(0, depth_bar));
            if (depth_bar != std::string_view::npos) probe.bit_depth = leading_number<int>(line.substr(depth_bar + 1));
        } else if (kind == 'A') {
            // FFmpeg takes the audio stream with the most channels.
            probe.audio_channels = std::max(probe.audio_channels, leading_number<int>(line));
        }
    }
    return probe;
}

VideoProbe probe_video(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop) {
    auto run = run_mediainfo(app, path, std::string(kVideoProbeOutput), stop);
    // Output from a run cut short is dropped, even if some lines were complete.
    if (!run || run->end != RunEnd::exited || !run->exited_zero()) return {};
    return parse_video_probe(run->out);
}

}  // namespace parvula
