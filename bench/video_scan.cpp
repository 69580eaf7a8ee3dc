// A folder scan of 100 short videos, their durations probed as they used to be (one file per
// MediaInfo run, one run at a time) against as they are now (runs side by side, one per core,
// each on up to kProbeBatch files), in whole scans taken in pairs.
//   video_scan [VIDEOS=100] [PAIRS=9]      makes the folder, alternates both, prints the medians
//   video_scan DIR one|side-by-side        one scan of DIR, for an outside timer
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "bench_support.hpp"
#include "engine/commands/commands.hpp"
#include "engine/engine.hpp"
#include "engine/media/mediainfo.hpp"

using namespace parvula;
using namespace parvula::bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

FolderStats scan(const fs::path& folder, bool side_by_side) {
    set_probe_parallelism(side_by_side ? 0 : 1);
    set_probe_batch(side_by_side ? 0 : 1);
    auto app = quiet_app();
    Engine engine;
    auto stats = scan_folder(engine, app, folder.string());
    if (!stats) std::abort();
    return *stats;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[2], "one") == 0 || std::strcmp(argv[2], "side-by-side") == 0)) {
        auto stats = scan(argv[1], std::strcmp(argv[2], "side-by-side") == 0);
        std::printf("%u videos, %u already compressed\n", stats.video_count, stats.compressed_video_count);
        return 0;
    }
    int videos = argc > 1 ? std::atoi(argv[1]) : 100;
    int pairs = argc > 2 ? std::atoi(argv[2]) : 9;
    auto work = make_temp_dir("videos");
    auto folder = work / "Videos";
    fs::create_directories(folder);
    // Ten distinct clips, 1 to 2 seconds, in the supported containers; each copied so that
    // the folder holds `videos` of them.
    static const char* kinds[] = {".mp4", ".mkv", ".mov", ".webm", ".avi"};
    std::vector<fs::path> clips;
    for (int i = 0; i < 10; ++i) {
        auto clip = work / ("clip" + std::to_string(i) + kinds[i % 5]);
        std::string codec = i % 5 == 3 ? "-c:v libvpx -b:v 200k -c:a libopus" : i % 5 == 4 ? "-c:v mpeg4 -c:a mp2" : "-c:v libx264 -preset ultrafast -c:a aac";
        auto make = "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=s=320x240:r=25:d=" +
                    std::to_string(1.0 + i / 10.0) + " -f lavfi -i sine=duration=" + std::to_string(1.0 + i / 10.0) +
                    " " + codec + " -shortest -y " + shell_quote(clip.string());
        if (std::system(make.c_str()) != 0) return 1;
        clips.push_back(clip);
    }
    for (int i = 0; i < videos; ++i) {
        const auto& clip = clips[static_cast<std::size_t>(i) % clips.size()];
        fs::copy_file(clip, folder / ("video" + std::to_string(i) + clip.extension().string()));
    }
    std::printf("folder: %d videos; %zu probes side by side, up to %zu files each; load average before: %s\n", videos,
                probe_parallelism(), probe_batch(), load_average().c_str());

    scan(folder, true);  // warm the caches
    std::vector<double> one, side, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        // Alternate which goes first, so that neither always follows the other.
        if (pair % 2 == 0) {
            a = seconds_of([&] { scan(folder, false); });
            b = seconds_of([&] { scan(folder, true); });
        } else {
            b = seconds_of([&] { scan(folder, true); });
            a = seconds_of([&] { scan(folder, false); });
        }
        one.push_back(a);
        side.push_back(b);
        ratios.push_back(a / b);
    }
    fs::remove_all(work);
    std::printf("one at a time:  median %7.1f ms\n", median(one) * 1000);
    std::printf("side by side:   median %7.1f ms\n", median(side) * 1000);
    std::printf("ratio (one / side by side), median of %d pairs: %.2f (target >= 1.8 on 2 cores)\n", pairs,
                median(ratios));
    std::printf("load average after: %s\n", load_average().c_str());
}
