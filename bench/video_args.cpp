// The FFmpeg arguments the engine encodes a video with, for bench/video_quality.sh: one per
// line, the input probed as a run probes it.
//   video_args FORMAT QUALITY SIZE SPEED INPUT OUTPUT
#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/media/video_measure.hpp"

using namespace parvula;

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: video_args FORMAT QUALITY SIZE SPEED INPUT OUTPUT\n");
        return 2;
    }
    CompressionSettings settings{argv[2], argv[3], argv[4]};
    settings.video_format = argv[1];
    auto app = bench::quiet_app();
    const auto probe = measure_video(app, argv[5]).probe;
    for (const auto& arg : video_ffmpeg_args(argv[5], argv[6], settings, probe)) std::printf("%s\n", arg.c_str());
    return 0;
}
