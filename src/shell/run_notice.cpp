#include "shell/run_notice.hpp"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace parvula::shell {

namespace {

std::uint64_t count_of(const nlohmann::json& results, const char* key) {
    auto it = results.find(key);
    if (it == results.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() > 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    if (it->is_array()) return it->size();
    return 0;
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string run_counts_text(std::string_view results_json) {
    auto results = nlohmann::json::parse(results_json, nullptr, /*allow_exceptions=*/false);
    if (!results.is_object()) results = nlohmann::json::object();
    const auto images = count_of(results, "compressed_images");
    const auto videos = count_of(results, "compressed_videos");
    const auto copied = count_of(results, "copied_files");
    const auto failed = count_of(results, "failed_files");

    std::vector<std::string> parts;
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
    tail(copied, "copied");
    tail(failed, "failed");
    if (parts.empty()) return "Nothing compressed";

    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) text += ", " + parts[i];
    return text;
}

RunNotice run_notice(bool ok, std::string_view answer_json, bool stopped) {
    if (!ok) return {"Compression failed", ""};
    return {stopped ? "Compression stopped" : "Compression finished", run_counts_text(answer_json)};
}

}  // namespace parvula::shell
