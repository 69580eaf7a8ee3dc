#pragma once
// What the engine tests share: scratch folders, the generated media, stand-in tools, and a
// check that no input file changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "support/permission_checks.hpp"
#include "support/test_app.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/tool_runner.hpp"
#include "engine/media/video_measure.hpp"

namespace parvula::test {

namespace fs = std::filesystem;

inline fs::path media(std::string_view name) { return fs::path(PARVULA_TEST_MEDIA_DIR) / name; }

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A file of exactly `size` bytes (content irrelevant: only its size and name matter).
inline void write_sized(const fs::path& p, std::size_t size) { write_file(p, std::string(size, 'x')); }

inline void copy_media(std::string_view name, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(media(name), to, fs::copy_options::overwrite_existing);
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "parvula-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view p) const { return path_ / p; }

private:
    fs::path path_;
};

// Every regular file below the given roots with its bytes, to compare after a run.
class InputSnapshot {
public:
    void add(const fs::path& root) {
        if (fs::is_regular_file(root)) {
            files_[root] = read_file(root);
            return;
        }
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && !e.is_symlink()) files_[e.path()] = read_file(e.path());
    }
    void expect_unchanged() const {
        for (const auto& [path, bytes] : files_) {
            ASSERT_TRUE(fs::exists(path)) << path << " disappeared";
            EXPECT_TRUE(read_file(path) == bytes) << path << " changed";
        }
    }

private:
    std::map<fs::path, std::string> files_;
};

// "WxH" of the first video stream (or picture), as ffprobe reports it.
inline std::string dimensions(const fs::path& p) {
    auto run = run_captured("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "csv=p=0:s=x", p.string()},
                            true);
    if (!run || !run->exited_zero()) return "?";
    auto out = run->out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A stand-in tool: a shell script at resources/<name> inside `dir`.
inline void fake_tool(const fs::path& dir, std::string_view name, std::string_view body) {
    auto p = dir / "resources" / name;
    write_file(p, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(p, fs::perms::owner_all);
}

// What a stand-in MediaInfo answers for the files it is given (its /dev/fd/N arguments): per
// file, "G/dev/fd/N|DURATION" when the output template names the file (several files at once),
// "GDURATION" otherwise, then "V1280|720" for its picture. DURATION is ten seconds, or nothing
// for a path that holds "unknown", as for a video whose duration cannot be read.
inline constexpr std::string_view kFakeMediainfoAnswer =
    "batch=; for a; do case \"$a\" in *CompleteName*) batch=1;; esac; done; "
    "for a; do case \"$a\" in /dev/fd/*) d=10000; "
    "case \"$(readlink -f \"$a\")\" in *unknown*) d=;; esac; "
    "if [ -n \"$batch\" ]; then echo \"G$a|$d\"; else echo \"G$d\"; fi; echo 'V1280|720';; esac; done";

// A photo or a video encoded as a run encodes it at its turn: opened, measured on the open file
// (a video), and read from it.
inline CompressionOutcome encode_photo_file(const AppHandle& app, const std::string& input, const std::string& output,
                                            const std::atomic<bool>& stop, const CompressionSettings& settings) {
    auto file = open_input(input);
    if (!file) return fail(std::move(file.error()));
    return compress_image(app, file->get(), output, stop, settings);
}
inline CompressionOutcome encode_video_file(const AppHandle& app, const std::string& input, const std::string& output,
                                            const std::atomic<bool>& stop, const CompressionSettings& settings) {
    auto file = open_input(input);
    if (!file) return fail(std::move(file.error()));
    const auto probe = measure_open_video(app, file->get(), &stop).probe;
    return compress_video(app, file->get(), probe, output, stop, settings);
}

// A stand-in MediaInfo answering as above. `delay`, when given, is how long each answer takes,
// in sleep(1)'s terms ("0.2").
inline void fake_mediainfo(const fs::path& dir, std::string_view delay = {}) {
    std::string body(kFakeMediainfoAnswer);
    if (!delay.empty()) body = "sleep " + std::string(delay) + "; " + body;
    fake_tool(dir, "mediainfo", body);
}

// Whether `fn` returns within `limit`. It runs on a thread of its own, left behind when it
// does not (the test has failed then): `fn` must own what it uses.
inline bool returns_within(std::chrono::milliseconds limit, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto returned = done->get_future();
    std::thread([fn = std::move(fn), done] {
        fn();
        done->set_value();
    }).detach();
    return returned.wait_for(limit) == std::future_status::ready;
}

inline bool no_children_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

inline std::optional<QueuedRun> stored_queue(Engine& engine) { return *engine.queue().lock(); }
inline CompressionSettings stored_settings(Engine& engine) { return *engine.settings().lock(); }

inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace parvula::test
