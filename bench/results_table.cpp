// What runs hand back, grade by grade: over a folder of photos and videos, one file run per
// quality grade and size, printing how many results came out bigger than their input (the
// run must never keep one), how many inputs were kept as they were, the median output/input
// size, and for wide-gamut inputs the colour difference (CIEDE2000) of each result against
// its colour-managed original.
//
// Usage: results_table CORPUS_DIR [REFERENCE_DIR]
//   Every photo and video in CORPUS_DIR is queued (not below it). A file of REFERENCE_DIR
//   named after an input plus ".png" is the picture to compare that input's result with (for
//   HEIC, which FFmpeg does not read), and one named after it plus ".icc" the profile it is
//   meant in; both are needed for the colour columns.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "bench_support.hpp"
#include "engine/commands/commands.hpp"
#include "support/colour_difference.hpp"

using namespace parvula;
namespace fs = std::filesystem;

namespace {
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: results_table CORPUS_DIR [REFERENCE_DIR]\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    const fs::path refs = argc > 2 ? fs::path(argv[2]) : fs::path();
    std::vector<std::string> inputs;
    for (auto& e : fs::directory_iterator(corpus))
        if (e.is_regular_file() && classify_media(e.path().string()) != MediaKind::none) inputs.push_back(e.path().string());
    std::sort(inputs.begin(), inputs.end());
    std::printf("%zu files from %s\n\n", inputs.size(), corpus.c_str());
    std::printf("%-6s %-9s %5s %5s %5s %5s %7s %9s %8s  %s\n", "grade", "size", "comp", "copy", "kept", "fail", "bigger",
                "median", "seconds", "mean dE2000 (pixels / 8x8 blocks) of wide-gamut inputs");

    for (const char* quality : {"good", "great", "best"}) {
        for (const char* size : {"original", "reduced"}) {
            Engine engine;
            auto app = bench::quiet_app();
            auto out = bench::make_temp_dir("results");
            std::optional<Result<CompressionResults>> r;
            double seconds = 0;
            {
                bench::QuietStdout quiet;
                seconds = bench::seconds_of([&] {
                    auto set = setup_files_compression(engine, app, out.string(), inputs, {quality, size, "fast"});
                    r = set ? start_compression(engine, app) : Result<CompressionResults>(fail(set.error()));
                });
            }
            if (!*r) {
                std::fprintf(stderr, "run failed: %s\n", r->error().text().c_str());
                return 1;
            }
            unsigned compressed = 0, copied = 0, kept = 0, failed = 0, bigger = 0;
            std::vector<double> ratios;
            std::string colour;
            for (const auto& f : (*r)->files) {
                switch (f.outcome) {
                    case FileOutcome::compressed: ++compressed; break;
                    case FileOutcome::copied: ++copied; break;
                    case FileOutcome::kept_original: ++kept; break;
                    default: ++failed; break;
                }
                if (!f.result_size || f.original_size == 0) continue;
                if (*f.result_size > f.original_size) ++bigger;
                ratios.push_back(static_cast<double>(*f.result_size) / static_cast<double>(f.original_size));
                const auto name = fs::path(f.input).filename().string();
                if (refs.empty() || !fs::exists(refs / (name + ".icc")) || !f.output) continue;
                if (f.outcome != FileOutcome::compressed) {
                    colour += " " + name + " " + std::string(outcome_name(f.outcome));
                    continue;
                }
                auto reference = fs::exists(refs / (name + ".png")) ? (refs / (name + ".png")).string() : f.input;
                auto icc = read_all(refs / (name + ".icc"));
                auto per_pixel = test::mean_delta_e(reference, icc, *f.output, 1);
                auto blocks = test::mean_delta_e(reference, icc, *f.output, 8);
                char cell[160];
                std::snprintf(cell, sizeof cell, " %s %.2f/%.2f", name.c_str(), per_pixel.value_or(-1), blocks.value_or(-1));
                colour += cell;
            }
            std::sort(ratios.begin(), ratios.end());
            double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
            std::printf("%-6s %-9s %5u %5u %5u %5u %7u %9.3f %8.1f %s\n", quality, size, compressed, copied, kept, failed,
                        bigger, median, seconds, colour.c_str());
            std::fflush(stdout);
            fs::remove_all(out);
        }
    }
    return 0;
}
