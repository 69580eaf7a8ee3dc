#pragma once
// What the engine needs from the application around it. The GTK shell implements it for
// the real window; tests and benchmarks implement it without one.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/types/result.hpp"

namespace parvula {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Maps a relative resource path such as "resources/ffmpeg" to an absolute path in the
    // application's resource folder. Only builds the path; the file need not exist.
    virtual Result<std::filesystem::path> resolve_resource(std::string_view relative) const = 0;
    // Sends an event to every listener in the page; callable from any thread.
    virtual Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) const = 0;
};

}  // namespace parvula
