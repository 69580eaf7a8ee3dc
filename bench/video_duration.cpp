// get_video_duration per call against running mediainfo alone from a shell loop.
//   video_duration [CALLS=40]
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "bench_support.hpp"
#include "engine/media/video_measure.hpp"

using namespace parvula;
using namespace parvula::bench;

// Both sides make the same number of calls on one generated clip, so their totals compare
// directly.
int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 40;
    auto work = make_temp_dir("duration");
    auto clip = (work / "clip.mp4").string();
    auto make = "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=s=640x360:r=25:d=5 -f lavfi -i "
                "sine=duration=5 -c:v libx264 -preset ultrafast -c:a aac -shortest -y " +
                shell_quote(clip);
    if (std::system(make.c_str()) != 0) return 1;

    auto mediainfo = (fs::path(PARVULA_RESOURCE_DIR) / "resources/mediainfo").string();
    // One shell starts mediainfo anew for each call. The inner quotes keep the shell from ending
    // the command at the semicolon in the template.
    auto loop = "for i in $(seq " + std::to_string(calls) + "); do " + shell_quote(mediainfo) +
                " '--Output=General;%Duration%' " + shell_quote(clip) + " > /dev/null; done";
    auto alone = [&] {
        if (std::system(loop.c_str()) != 0) std::abort();
    };
    auto app = quiet_app();
    auto engine = [&] {
        for (int i = 0; i < calls; ++i)
            if (!get_video_duration(app, clip)) std::abort();
    };
    // Untimed pass, so that the first timed round does not pay for reading the program and the
    // clip from disk.
    alone();
    double alone_best = 1e9, engine_best = 1e9;
    for (int round = 0; round < 3; ++round) {
        alone_best = std::min(alone_best, seconds_of(alone));
        engine_best = std::min(engine_best, seconds_of(engine));
    }
    fs::remove_all(work);
    // A best total of 0.8 s over 40 calls prints as 20.0 ms; the ratio uses the totals, since
    // calls cancels out.
    std::printf("mediainfo alone (shell loop): %.1f ms per call\n", alone_best * 1000 / calls);
    std::printf("get_video_duration:           %.1f ms per call  ratio %.2f\n", engine_best * 1000 / calls,
                engine_best / alone_best);
}
