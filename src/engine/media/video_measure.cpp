#include "engine/media/video_measure.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/media/mediainfo.hpp"
#include "engine/os/log.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Per file: the general section's duration (after the descriptor's name when several files are
// asked about); each video stream's size, transfer, frame rate and bit depth; each audio
// stream's channels; one line each. The real line breaks between the templates are
// MediaInfo's section separators.
std::string measure_output(bool named) {
    return std::string("--Output=General;G") + (named ? "%CompleteName%|" : "") +
           "%Duration%\\n\nVideo;V%Width%|%Height%|%transfer_characteristics%|%FrameRate%|%BitDepth%\\n\n"
           "Audio;A%Channels%\\n";
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The leading number of `text` ("2 / 1" for a parametric-stereo track reads as 2), or 0.
template <typename Number>
Number leading_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    Number value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && value > 0 ? value : Number{};
}

// The next "|"-separated field of `line`, taken off it.
std::string_view next_field(std::string_view& line) {
    const auto bar = line.find('|');
    auto field = line.substr(0, bar);
    line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
    return field;
}

// Takes one file's stream lines ("V..." and "A...") into its measure.
class StreamLines {
public:
    explicit StreamLines(VideoMeasure& measure) : measure_(measure) {}
    void take(std::string_view line) {
        const char kind = line.empty() ? '\0' : line.front();
        line.remove_prefix(line.empty() ? 0 : 1);
        if (kind == 'V' && !seen_video_) {
            // The first video stream is the one encoded.
            seen_video_ = true;
            auto width = whole_number(next_field(line));
            auto height = whole_number(next_field(line));
            measure_.pixels = width && height ? *width * *height : 0;
            measure_.probe.range = parse_video_range(next_field(line));
            measure_.probe.frame_rate = leading_number<double>(next_field(line));
            measure_.probe.bit_depth = leading_number<int>(next_field(line));
        } else if (kind == 'A') {
            // FFmpeg takes the audio stream with the most channels.
            measure_.probe.audio_channels = std::max(measure_.probe.audio_channels, leading_number<int>(line));
        }
    }

private:
    VideoMeasure& measure_;
    bool seen_video_ = false;
};

// Calls `each` with every line of `text`, without its line break.
template <class F>
void for_each_line(std::string_view text, F&& each) {
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        each(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

}  // namespace

VideoMeasure parse_video_measure(std::string_view text) {
    VideoMeasure measure;
    StreamLines streams(measure);
    bool general = false;
    for_each_line(text, [&](std::string_view line) {
        if (line.substr(0, 1) != "G") return streams.take(line);
        if (general) return;
        general = true;
        measure.duration = parse_mediainfo_duration(line.substr(1));
    });
    return measure;
}

std::optional<double> parse_mediainfo_duration(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // from_chars ignores the locale (a window toolkit may have set one with a decimal comma)
    // but takes no leading '+'.
    if (text.front() == '+') text.remove_prefix(1);
    double ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return ms / 1000.0;
}

namespace {

VideoMeasure measure_of(std::optional<CapturedRun> run) {
    if (!run || run->end != RunEnd::exited) return {};
    if (!run->exited_zero()) {
        log_bytes(LogStream::err, "mediainfo failed: " + to_utf8_lossy(run->err) + "\n");
        return {};
    }
    return parse_video_measure(to_utf8_lossy(run->out));
}

}  // namespace

VideoMeasure measure_video(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop) {
    if (!is_valid_utf8(path)) return {};
    return measure_of(run_mediainfo(app, path, measure_output(false), stop));
}

VideoMeasure measure_open_video(const AppHandle& app, int fd, const std::atomic<bool>* stop) {
    return measure_of(run_mediainfo_on(app, {fd}, measure_output(false), stop));
}

std::optional<double> get_video_duration(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop) {
    return measure_video(app, path, stop).duration;
}

std::vector<VideoMeasure> measure_videos(const AppHandle& app, const std::vector<std::string>& paths,
                                         const std::atomic<bool>* stop) {
    std::vector<VideoMeasure> measures(paths.size());
    if (paths.size() == 1) {
        measures[0] = measure_video(app, paths[0], stop);
        return measures;
    }
    std::vector<UniqueFd> files;
    std::vector<int> fds;
    std::vector<std::size_t> index;  // of each file given, in `paths`
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!is_valid_utf8(paths[i])) continue;
        auto file = open_for_probe(paths[i]);
        if (!file) continue;
        fds.push_back(file.get());
        files.push_back(std::move(file));
        index.push_back(i);
    }
    if (fds.empty()) return measures;
    // Per file: its descriptor's name and duration, then its video streams' sizes.
    auto run = run_mediainfo_on(app, fds, measure_output(true), stop);
    if (run && run->end == RunEnd::stopped) return measures;
    if (!run || run->end != RunEnd::exited || !run->exited_zero()) {
        // One of them may be what failed or hung: each is asked about alone, under its own limit.
        for (std::size_t i : index)
            if (!(stop && stop->load())) measures[i] = measure_video(app, paths[i], stop);
        return measures;
    }
    constexpr std::string_view prefix = "G/dev/fd/";
    std::optional<StreamLines> current;  // of the file whose lines these are
    for_each_line(run->out, [&](std::string_view line) {
        if (line.substr(0, 1) != "G") {
            if (current) current->take(line);
            return;
        }
        current.reset();
        auto bar = line.find('|');
        if (bar == std::string_view::npos || line.substr(0, prefix.size()) != prefix) return;
        int number = -1;
        auto name = line.substr(prefix.size(), bar - prefix.size());
        auto [at, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (ec != std::errc() || at != name.data() + name.size() || number < 3) return;
        auto given = static_cast<std::size_t>(number - 3);
        if (given >= index.size()) return;
        auto& measure = measures[index[given]];
        measure.duration = parse_mediainfo_duration(line.substr(bar + 1));
        current.emplace(measure);
    });
    return measures;
}

std::vector<std::optional<double>> get_video_durations(const AppHandle& app, const std::vector<std::string>& paths,
                                                       const std::atomic<bool>* stop) {
    std::vector<std::optional<double>> durations;
    durations.reserve(paths.size());
    for (auto& m : measure_videos(app, paths, stop)) durations.push_back(m.duration);
    return durations;
}

}  // namespace parvula
