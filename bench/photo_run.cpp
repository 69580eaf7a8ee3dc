// A run of real photos through the engine (photo workers) against a plain sequential shell
// loop of the FFmpeg command lines photos used to be encoded with, on the same files.
//   photo_run PHOTO_DIR [COUNT=60] [engine|loop|tuned-loop]
// With a third argument it runs that contender once on the photos where they lie and exits,
// so that an outside timer can pair whole processes.
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "bench_support.hpp"
#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/compression/tool_runner.hpp"

using namespace parvula;
using namespace parvula::bench;

namespace {

// CPU time of this process and of every program it has started and waited for.
double cpu_seconds() {
    auto of = [](int who) {
        rusage u{};
        getrusage(who, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    return of(RUSAGE_SELF) + of(RUSAGE_CHILDREN);
}

std::uintmax_t bytes_below(const fs::path& dir) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// How a photo was encoded before photo workers: FFmpeg's JPEG encoder, one thread.
std::vector<std::string> ffmpeg_photo_args(std::string_view source, std::string_view output,
                                           const CompressionSettings& settings) {
    std::string quality = settings.quality == Quality::best ? "4" : settings.quality == Quality::good ? "10" : "7";
    std::string_view filter = settings.size == SizeChoice::original ? kKeepSizeFilter : kReducingFilter;
    return {"-max_pixels", std::to_string(kMaxImagePixels), "-i", ffmpeg_file_arg(source), "-threads", "1",
            "-q:v", quality, "-vf", std::string(filter), "-y", ffmpeg_file_arg(output)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: photo_run PHOTO_DIR [COUNT]\n";
        return 2;
    }
    std::size_t count = argc > 2 ? std::stoul(argv[2]) : 60;
    std::vector<fs::path> found;
    for (auto& e : fs::recursive_directory_iterator(argv[1], fs::directory_options::follow_directory_symlink))
        if (e.is_regular_file() && classify_media(e.path().string()) == MediaKind::image &&
            !image_is_compressed(e.file_size()))
            found.push_back(e.path());
    std::sort(found.begin(), found.end());
    if (found.empty()) {
        std::cerr << "no photos of 200 KiB or more below " << argv[1] << "\n";
        return 1;
    }

    const std::string only = argc > 3 ? argv[3] : "";
    if (!only.empty() && only != "engine" && only != "loop" && only != "tuned-loop") {
        std::cerr << "the contender is engine, loop or tuned-loop\n";
        return 2;
    }
    auto work = make_temp_dir("photos");
    fs::create_directories(work / "in");
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& src = found[i % found.size()];
        if (!only.empty() && i < found.size()) {
            inputs.push_back(src.string());
            continue;
        }
        auto dst = work / "in" / (std::to_string(i) + "_" + src.filename().string());
        fs::copy_file(src, dst);
        inputs.push_back(dst.string());
    }

    // The loop: the command lines photos used to be encoded with, one after another.
    const CompressionSettings settings;  // the defaults, as a folder run uses them
    auto ffmpeg = (fs::path(PARVULA_RESOURCE_DIR) / "resources/ffmpeg").string();
    {
        std::ofstream script(work / "loop.sh");
        script << "set -e\nmkdir -p " << shell_quote((work / "out_loop").string()) << "\n";
        for (const auto& in : inputs) {
            auto out = (work / "out_loop" / fs::path(in).filename()).replace_extension("jpg").string();
            script << shell_quote(ffmpeg);
            for (const auto& a : ffmpeg_photo_args(in, out, settings)) script << ' ' << shell_quote(a);
            script << " -loglevel error\n";
        }
    }
    auto loop_cmd = "/bin/sh " + shell_quote((work / "loop.sh").string());
    // The same loop with FFmpeg in the environment the engine gives it (huge pages for its
    // buffers): what is left between the two is the run's own cost.
    std::string tuned_cmd;
    for (const auto& e : encoder_environment())
        if (e.starts_with("GLIBC_TUNABLES=")) tuned_cmd = "env " + shell_quote(e) + " " + loop_cmd;

    auto app = quiet_app();
    Engine engine;
    auto engine_run = [&] {
        fs::remove_all(work / "out_engine");
        if (!setup_files_compression(engine, app, (work / "out_engine").string(), inputs, settings)) std::abort();
        QuietStdout quiet;
        auto r = start_compression(engine, app);
        if (!r || !r->failed_files.empty() || r->compressed_images != inputs.size()) std::abort();
    };
    auto loop_with = [&](const std::string& cmd) {
        return [&work, cmd] {
            fs::remove_all(work / "out_loop");
            if (std::system(cmd.c_str()) != 0) std::abort();
        };
    };
    auto loop_run = loop_with(loop_cmd);
    auto tuned_run = loop_with(tuned_cmd);

    if (!only.empty()) {
        std::function<void()> contender = only == "engine" ? std::function<void()>(engine_run)
                                          : only == "loop" ? std::function<void()>(loop_run)
                                                           : std::function<void()>(tuned_run);
        double took = seconds_of(contender);
        fs::remove_all(work);
        std::printf("%s: %.2f s for %zu photos\n", only.c_str(), took, inputs.size());
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf("%s: peak memory %.0f MB in this process, %.0f MB in the largest program it started\n",
                    only.c_str(), static_cast<double>(self.ru_maxrss) / 1024, static_cast<double>(children.ru_maxrss) / 1024);
        return 0;
    }

    // Warm the page cache, then alternate so both see the same machine load.
    loop_run();
    double loop_best = 1e9, tuned_best = 1e9, engine_best = 1e9;
    double loop_cpu = 1e9, engine_cpu = 1e9;
    for (int round = 0; round < 2; ++round) {
        double before = cpu_seconds();
        loop_best = std::min(loop_best, seconds_of(loop_run));
        loop_cpu = std::min(loop_cpu, cpu_seconds() - before);
        tuned_best = std::min(tuned_best, seconds_of(tuned_run));
        before = cpu_seconds();
        engine_best = std::min(engine_best, seconds_of(engine_run));
        engine_cpu = std::min(engine_cpu, cpu_seconds() - before);
    }
    std::uintmax_t bytes = 0;
    for (auto& in : inputs) bytes += fs::file_size(in);
    const auto loop_bytes = bytes_below(work / "out_loop"), engine_bytes = bytes_below(work / "out_engine");
    fs::remove_all(work);

    std::printf("photos: %zu (%zu distinct, %.1f MB)\n", inputs.size(), std::min(found.size(), count), bytes / 1e6);
    std::printf("shell loop of the same ffmpeg lines: %.2f s (%.0f ms per photo)\n", loop_best,
                loop_best * 1000 / inputs.size());
    std::printf("engine run (setup + start_compression): %.2f s (%.0f ms per photo)\n", engine_best,
                engine_best * 1000 / inputs.size());
    std::printf("photos encoded at once: %zu\n", engine.parallel_image_limit());
    std::printf("CPU per photo: loop %.0f ms, engine %.0f ms (this process and every program it started)\n",
                loop_cpu * 1000 / inputs.size(), engine_cpu * 1000 / inputs.size());
    std::printf("results: loop %.1f MB, engine %.1f MB (ratio %.3f; bench/photo_quality.sh compares them at equal SSIM-Y)\n",
                loop_bytes / 1e6, engine_bytes / 1e6, static_cast<double>(engine_bytes) / static_cast<double>(loop_bytes));
    std::printf("ratio engine / loop: %.3f (targets: <= 0.30 on 2 cores, <= 0.60 on one)\n", engine_best / loop_best);
    std::printf("ratio of CPU per photo engine / loop: %.3f (target: <= 0.35)\n", engine_cpu / loop_cpu);
    std::printf("ratio engine / loop in the encoder's environment: %.3f (the run's own cost: EXIF, placing, dates)\n",
                engine_best / tuned_best);
}
