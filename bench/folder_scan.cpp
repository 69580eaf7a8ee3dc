// get_folder_size and a scan (no videos) of a tree of 100,000 small files in 2,000 folders,
// against `du -sb` on the same tree.
//   folder_scan [FOLDERS=2000] [FILES_PER_FOLDER=50]
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "bench_support.hpp"
#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"

using namespace parvula;
using namespace parvula::bench;

// Builds the tree in a temporary folder, times the three ways of walking it, deletes it and prints
// the figures. The targets are only printed: missing one does not change the exit status.
int main(int argc, char** argv) {
    int folders = argc > 1 ? std::atoi(argv[1]) : 2000;
    int per_folder = argc > 2 ? std::atoi(argv[2]) : 50;
    auto work = make_temp_dir("tree");
    auto root = work / "Photos";
    // 40 top folders of 50 subfolders each; files alternate photos of both kinds and others.
    static const char* kinds[] = {".jpg", ".png", ".JPG", ".txt", ".webp", ".heic", ".json", ".jpeg"};
    std::string body(512, 'x');
    for (int d = 0; d < folders; ++d) {
        // Integer division groups the albums: d = 120 lands in group2/album120.
        auto dir = root / ("group" + std::to_string(d / 50)) / ("album" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < per_folder; ++f) {
            // Sizes run from 100 to 499 bytes, so write stays within the 512-byte body; f = 11
            // gives IMG_11.txt with 100 + 407 % 400 = 107 bytes. The temporary stream closes at
            // the end of the statement, before anything measures the file.
            std::ofstream(dir / ("IMG_" + std::to_string(f) + kinds[f % 8]), std::ios::binary)
                .write(body.data(), 100 + (f * 37) % 400);
        }
    }
    std::printf("tree: %d folders, %d files\n", folders, folders * per_folder);

    auto du_cmd = "du -sb " + shell_quote(root.string()) + " > /dev/null";
    auto du = [&] {
        if (std::system(du_cmd.c_str()) != 0) std::abort();
    };
    std::uint64_t size = 0;
    auto measure = [&] {
        auto r = get_folder_size(root.string());
        if (!r) std::abort();
        size = *r;
    };
    auto app = quiet_app();
    Engine engine;
    FolderStats stats;
    auto scan = [&] {
        auto r = scan_folder(engine, app, root.string());
        if (!r) std::abort();
        stats = *r;
    };

    du();  // warm the caches
    // Start values far above a real timing, so the first round replaces them; taking the minimum
    // drops rounds slowed by other work.
    double du_best = 1e9, size_best = 1e9, scan_best = 1e9;
    for (int round = 0; round < 5; ++round) {
        du_best = std::min(du_best, seconds_of(du));
        size_best = std::min(size_best, seconds_of(measure));
        scan_best = std::min(scan_best, seconds_of(scan));
    }
    auto queued = engine.queue().lock()->value().files.size();
    fs::remove_all(work);

    // One handle serves all five timed scans, hence the division by 5, which must follow the round
    // count above.
    std::printf("bytes %llu; scan: %u images (+%u already compressed), %zu queued, %llu events per scan\n",
                static_cast<unsigned long long>(size), stats.image_count, stats.compressed_image_count, queued,
                static_cast<unsigned long long>(app.event_count() / 5));
    std::printf("du -sb:          %7.1f ms\n", du_best * 1000);
    std::printf("get_folder_size: %7.1f ms  ratio %.2f (target <= 1.5)\n", size_best * 1000, size_best / du_best);
    std::printf("scan_folder:     %7.1f ms  ratio %.2f (target <= 2.0)\n", scan_best * 1000, scan_best / du_best);
}
