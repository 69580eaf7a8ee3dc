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

#include "support/test_app.hpp"

namespace parvula::bench {

namespace fs = std::filesystem;

// The tests' application handle, keeping no events: a big scan sends one per file.
inline test::TestApp quiet_app() { return test::TestApp(PARVULA_RESOURCE_DIR, /*keep_events=*/false); }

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
