/*
 * Turns the outcome of a run into notification text: run_counts_text joins the counts that are not
 * zero into one sentence, and run_notice puts that sentence under a title chosen from how the run
 * ended.
 */
#include "shell/run_notice.hpp"

#include <cstdint>
#include <vector>

namespace parvula::shell {

namespace {

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string run_counts_text(const CompressionResults& results) {
    const std::uint64_t images = results.compressed_images;
    const std::uint64_t videos = results.compressed_videos;
    const std::uint64_t copied = results.copied_files;
    const std::uint64_t failed = results.failed_files.size();

    std::vector<std::string> parts;
    // Images and videos share one part and one verb, so 1 and 3 give "1 image and 3 videos
    // compressed".
    if (images || videos) {
        std::string compressed;
        if (images) compressed = counted(images, "image", "images");
        if (images && videos) compressed += " and ";
        if (videos) compressed += counted(videos, "video", "videos");
        parts.push_back(compressed + " compressed");
    }
    // Without a compressed part, the first count says what it counts.
    auto tail = [&](std::uint64_t n, const char* verb) {
        if (!n) return;
        parts.push_back((parts.empty() ? counted(n, "file", "files") : std::to_string(n)) + " " + verb);
    };
    // The order matters, since the first part pushed names the unit: with nothing compressed or
    // copied and 1 failed, the text is "1 file failed".
    tail(copied, "copied");
    tail(failed, "failed");
    if (parts.empty()) return "Nothing compressed";

    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) text += ", " + parts[i];
    return text;
}

RunNotice run_notice(bool ok, std::string counts, bool stopped) {
    // A failure takes precedence over a stop, and the counts are dropped.
    if (!ok) return {"Compression failed", ""};
    return {stopped ? "Compression stopped" : "Compression finished", std::move(counts)};
}

}  // namespace parvula::shell
