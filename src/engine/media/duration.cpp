#include "engine/media/duration.hpp"

#include <cstdio>
#include <charconv>

#include "engine/media/mediainfo.hpp"
#include "engine/os/log.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The general section's duration, then each video stream's size, one line each; the real line
// break between the two templates is MediaInfo's section separator.
constexpr const char* kVideoMeasureOutput = "--Output=General;G%Duration%\\n\nVideo;V%Width%|%Height%\\n";
// The same for several files, each general line naming its descriptor.
constexpr const char* kVideoMeasuresOutput =
    "--Output=General;G%CompleteName%|%Duration%\\n\nVideo;V%Width%|%Height%\\n";

std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// "<width>|<height>" → their product; 0 when either is not a number.
std::uint64_t pixels_of(std::string_view line) {
    auto bar = line.find('|');
    if (bar == std::string_view::npos) return 0;
    auto width = whole_number(line.substr(0, bar));
    auto height = whole_number(line.substr(bar + 1));
    return width && height ? *width * *height : 0;
}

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
    bool general = false, video = false;
    for_each_line(text, [&](std::string_view line) {
        if (!general && line.substr(0, 1) == "G") {
            general = true;
            measure.duration = parse_mediainfo_duration(line.substr(1));
        } else if (!video && line.substr(0, 1) == "V") {
            video = true;
            measure.pixels = pixels_of(line.substr(1));
        }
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

VideoMeasure measure_video(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop) {
    if (!is_valid_utf8(path)) return {};
    auto run = run_mediainfo(app, path, kVideoMeasureOutput, stop);
    if (!run || run->end != RunEnd::exited) return {};
    if (!run->exited_zero()) {
        log_bytes(LogStream::err, "mediainfo failed: " + to_utf8_lossy(run->err) + "\n");
        return {};
    }
    return parse_video_measure(to_utf8_lossy(run->out));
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
    auto run = run_mediainfo_on(app, fds, kVideoMeasuresOutput, stop);
    if (run && run->end == RunEnd::stopped) return measures;
    if (!run || run->end != RunEnd::exited || !run->exited_zero()) {
        // One of them may be what failed or hung: each is asked about alone, under its own limit.
        for (std::size_t i : index)
            if (!(stop && stop->load())) measures[i] = measure_video(app, paths[i], stop);
        return measures;
    }
    constexpr std::string_view prefix = "G/dev/fd/";
    VideoMeasure* current = nullptr;  // the file whose lines these are
    bool sized = false;
    for_each_line(run->out, [&](std::string_view line) {
        if (line.substr(0, 1) == "V") {
            if (current && !sized) current->pixels = pixels_of(line.substr(1));
            sized = true;
            return;
        }
        current = nullptr;
        sized = false;
        auto bar = line.find('|');
        if (bar == std::string_view::npos || line.substr(0, prefix.size()) != prefix) return;
        int number = -1;
        auto name = line.substr(prefix.size(), bar - prefix.size());
        auto [at, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (ec != std::errc() || at != name.data() + name.size() || number < 3) return;
        auto given = static_cast<std::size_t>(number - 3);
        if (given >= index.size()) return;
        current = &measures[index[given]];
        current->duration = parse_mediainfo_duration(line.substr(bar + 1));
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
