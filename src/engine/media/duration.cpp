#include "engine/media/duration.hpp"

#include <cstdio>
#include <charconv>

#include "engine/media/mediainfo.hpp"
#include "engine/os/log.hpp"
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

}  // namespace parvula
