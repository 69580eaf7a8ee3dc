// Fuzz target: any bytes go through the photo workers' copy cleaner, as a worker reads a file
// it is to copy less its location. Nothing may crash, hang or overflow, and what it plans must
// keep its promises: patches inside the file, and a cleaned file in which the cleaner itself
// finds nothing more to take out.
//
//   build/sanitize/tests/fuzz/location_fuzz -runs=100000 NEW_CORPUS tests/fuzz/location_corpus
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/photo_worker/clean_copy.hpp"

using namespace parvula::photo;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto plan = plan_location_removal(MemorySource(input));
    if (!plan.removable) {
        check(plan.patches.empty() && !plan.why.empty());
        return 0;
    }
    for (const auto& p : plan.patches) check(p.at <= size && p.bytes.size() <= size - p.at);
    const auto cleaned = apply_patches(input, plan.patches);
    check(cleaned.size() == size);
    const auto again = plan_location_removal(MemorySource(cleaned));
    check(again.removable && again.patches.empty());
    return 0;
}
