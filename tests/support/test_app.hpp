#pragma once
// The application handle of the tests and benchmarks: no window, tools resolved against a
// folder, and every event counted (and kept, unless told otherwise).
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"

namespace parvula::test {

struct Event {
    std::string name;
    nlohmann::ordered_json payload;
};

class TestApp : public AppHandle {
public:
    // `resource_dir` holds resources/ffmpeg and resources/mediainfo; the build folder links
    // them to the system's programs. A benchmark with many events keeps none of them.
    explicit TestApp(std::filesystem::path resource_dir = default_resource_dir(), bool keep_events = true)
        : resource_dir_(std::move(resource_dir)), keep_events_(keep_events) {}

    Result<std::filesystem::path> resolve_resource(std::string_view relative) const override {
        if (resolve_error) return fail(Error::command(*resolve_error));
        return resource_dir_ / relative;
    }
    Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
        count_.fetch_add(1, std::memory_order_relaxed);
        if (keep_events_) {
            std::lock_guard lock(m_);
            events_.push_back({std::string(event), payload});
        }
        if (on_emit) on_emit(event, payload);
        if (emit_error) return fail(Error::command(*emit_error));
        return {};
    }

    std::vector<Event> events() const {
        std::lock_guard lock(m_);
        return events_;
    }
    std::vector<Event> events_named(std::string_view name) const {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    std::uint64_t event_count() const { return count_.load(); }

    std::optional<std::string> resolve_error;
    std::optional<std::string> emit_error;
    std::function<void(std::string_view, const nlohmann::ordered_json&)> on_emit;

private:
    static std::filesystem::path default_resource_dir() {
#ifdef PARVULA_RESOURCE_DIR
        return PARVULA_RESOURCE_DIR;
#else
        return "/nonexistent";
#endif
    }

    std::filesystem::path resource_dir_;
    bool keep_events_;
    mutable std::atomic<std::uint64_t> count_{0};
    mutable std::mutex m_;
    mutable std::vector<Event> events_;
};

}  // namespace parvula::test
