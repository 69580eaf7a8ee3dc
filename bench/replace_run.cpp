// A replacing run ("Replace originals": results written beside their originals, flushed to
// disk and checked, originals moved to the Trash) against a normal folder run of the same
// files, in pairs whose order alternates.
//   replace_run MEDIA_DIR [PAIRS=5]
// Every photo and video directly in MEDIA_DIR makes the library (copied afresh for each run).
// The Trash is that of a temporary home, so nothing of the machine's own is touched.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "bench_support.hpp"
#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"

using namespace parvula;
using namespace parvula::bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One folder run over a fresh copy of `media` in `at`; its start_compression's seconds.
double one_run(const std::vector<fs::path>& media, const fs::path& at, bool replacing) {
    fs::remove_all(at);
    fs::create_directories(at);
    for (auto& m : media) fs::copy_file(m, at / m.filename());
    Engine engine;
    auto app = quiet_app();
    QuietStdout quiet;
    if (!scan_folder(engine, app, at.string())) return -1;
    CompressionSettings settings;
    settings.replace_originals = replacing;
    double seconds = 0;
    seconds = seconds_of([&] {
        auto r = start_compression(engine, app, settings);
        if (!r) seconds = -1;
    });
    fs::remove_all(at.string() + "_compressed");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: replace_run MEDIA_DIR [PAIRS=5]\n";
        return 2;
    }
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<fs::path> media;
    for (auto& e : fs::directory_iterator(argv[1]))
        if (e.is_regular_file() && classify_media(e.path().string()) != MediaKind::none) media.push_back(e.path());
    std::sort(media.begin(), media.end());

    const auto home = make_temp_dir("replace");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    std::vector<double> normal, replacing, ratios;
    for (int i = 0; i < pairs; ++i) {
        double n = 0, r = 0;
        // Alternating which goes first spreads a warm cache and a busy neighbour over both.
        if (i % 2 == 0) {
            n = one_run(media, home / "normal", false);
            r = one_run(media, home / "library", true);
        } else {
            r = one_run(media, home / "library", true);
            n = one_run(media, home / "normal", false);
        }
        fs::remove_all(home / "data" / "Trash");
        if (n <= 0 || r <= 0) {
            std::cerr << "a run failed\n";
            return 1;
        }
        normal.push_back(n);
        replacing.push_back(r);
        ratios.push_back(r / n);
        std::cout << "pair " << i + 1 << ": normal " << n << " s, replacing " << r << " s\n";
    }
    fs::remove_all(home);
    std::cout << media.size() << " files, " << pairs << " pairs: normal median " << median(normal)
              << " s, replacing median " << median(replacing) << " s, median ratio replacing/normal "
              << median(ratios) << "\n";
}
