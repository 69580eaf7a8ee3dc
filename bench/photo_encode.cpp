// One photo through a photo worker, as a run encodes it, for scripts that compare results.
//   photo_encode INPUT OUTPUT.jpg [GRADE=great] [SIZE=reduced]
#include <atomic>
#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"

using namespace parvula;
using namespace parvula::bench;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: photo_encode INPUT OUTPUT.jpg [GRADE] [SIZE]\n");
        return 2;
    }
    CompressionSettings settings;
    if (argc > 3) settings.quality = argv[3];
    if (argc > 4) settings.size = argv[4];
    auto app = quiet_app();
    std::atomic<bool> stop{false};
    fs::remove(argv[2]);
    auto input = open_input(argv[1]);
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", argv[1], input.error().text().c_str());
        return 1;
    }
    auto done = compress_image(app, input->get(), argv[2], stop, settings);
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", argv[1], done.error().text().c_str());
        return 1;
    }
    return 0;
}
