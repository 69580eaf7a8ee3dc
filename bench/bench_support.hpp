#pragma once
// Shared bits of the engine benchmarks: an application handle without a window, a wall
// clock, and a way to keep the engine's diagnostic lines off the printed figures.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/app_handle.hpp"

namespace parvula::bench {

namespace fs = std::filesystem;

class BenchApp : public AppHandle {
public:
    Result<fs::path> resolve_resource(std::string_view relative) const override {
        return fs::path(PARVULA_RESOURCE_DIR) / relative;
    }
    Result<void> emit(std::string_view, const nlohmann::ordered_json&) const override {
        events.fetch_add(1, std::memory_order_relaxed);
        return {};
    }
    mutable std::atomic<std::uint64_t> events{0};
};

template <class F>
double seconds_of(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sends standard output to /dev/null while alive (the run's per-file lines).
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline fs::path make_temp_dir(const char* tag) {
    std::string templ = (fs::temp_directory_path() / (std::string("parvula-bench-") + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

}  // namespace parvula::bench
