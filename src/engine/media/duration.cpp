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
}  // namespace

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

std::optional<double> get_video_duration(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop) {
    if (!is_valid_utf8(path)) return std::nullopt;
    auto run = run_mediainfo(app, path, "--Output=General;%Duration%", stop);
    if (!run || run->end != RunEnd::exited) return std::nullopt;
    if (!run->exited_zero()) {
        log_bytes(LogStream::err, "mediainfo failed: " + to_utf8_lossy(run->err) + "\n");
        return std::nullopt;
    }
    return parse_mediainfo_duration(to_utf8_lossy(run->out));
}

std::vector<std::optional<double>> get_video_durations(const AppHandle& app, const std::vector<std::string>& paths,
                                                       const std::atomic<bool>* stop) {
    std::vector<std::optional<double>> durations(paths.size());
    if (paths.size() == 1) {
        durations[0] = get_video_duration(app, paths[0], stop);
        return durations;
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
    if (fds.empty()) return durations;
    // One line per file: its descriptor's name, then the duration.
    auto run = run_mediainfo_on(app, fds, "--Output=General;%CompleteName%|%Duration%\\n", stop);
    if (run && run->end == RunEnd::stopped) return durations;
    if (!run || run->end != RunEnd::exited || !run->exited_zero()) {
        // One of them may be what failed or hung: each is asked about alone, under its own limit.
        for (std::size_t i : index)
            if (!(stop && stop->load())) durations[i] = get_video_duration(app, paths[i], stop);
        return durations;
    }
    std::string_view text = run->out;
    constexpr std::string_view prefix = "/dev/fd/";
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto bar = line.find('|');
        if (bar == std::string_view::npos || line.substr(0, prefix.size()) != prefix) continue;
        int number = -1;
        auto name = line.substr(prefix.size(), bar - prefix.size());
        auto [at, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (ec != std::errc() || at != name.data() + name.size() || number < 3) continue;
        auto given = static_cast<std::size_t>(number - 3);
        if (given < index.size()) durations[index[given]] = parse_mediainfo_duration(line.substr(bar + 1));
    }
    return durations;
}

}  // namespace parvula
