// Fuzz target: any bytes go through the reader of Parvula's mark, as the application reads
// every photo and video a scan or a file list meets. Nothing may crash, hang or overflow, and
// a mark it finds must be one that a packet of ours could say.
//
//   build/sanitize/tests/fuzz/mark_fuzz -runs=100000 NEW_CORPUS tests/fuzz/mark_corpus
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/media/mark.hpp"

using namespace parvula;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto mark = find_mark(input);
    if (mark && parse_mark_packet(mark_packet(*mark)) != mark) std::abort();
    return 0;
}
