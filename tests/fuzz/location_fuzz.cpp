// Fuzz target: any bytes go through the photo workers' copy cleaner, as a worker reads a file
// it is to copy less its location. Nothing may crash, hang or overflow, and what it plans must
// keep its promises: patches inside the file, and a cleaned file in which the cleaner itself
// finds nothing more to take out.
//
// The same bytes then go to every format's cleaner whatever their first bytes say, and to the
// cleaners of the blocks that formats carry (XMP, IPTC, Photoshop resources, EXIF): a mutation
// that breaks a file's magic still reaches each of them.
//
//   build/sanitize/tests/fuzz/location_fuzz -runs=100000 NEW_CORPUS tests/fuzz/location_corpus
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/photo_worker/clean_copy/clean_copy.hpp"
#include "engine/photo_worker/clean_copy/iptc.hpp"
#include "engine/photo_worker/clean_copy/kinds.hpp"
#include "engine/photo_worker/clean_copy/tiff.hpp"
#include "engine/photo_worker/clean_copy/window.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

using namespace parvula::photo;
using namespace parvula::photo::cleaning;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

// A plan is patches inside the file, or a reason and no patches.
void check_plan(const LocationPlan& plan, std::size_t size) {
    if (!plan.removable) {
        check(plan.patches.empty() && !plan.why.empty());
        return;
    }
    for (const auto& p : plan.patches) check(p.at <= size && p.bytes.size() <= size - p.at);
}

// One block cleaner over the whole input in a window of its own.
template <class Clean>
void clean_block(const MemorySource& source, Clean&& clean) {
    Window w;
    if (!w.add(source, 0, source.size())) return;
    Findings f;
    clean(Area(w), f);
    std::vector<Patch> patches;
    w.emit(patches);
    for (const auto& p : patches) check(p.at <= source.size() && p.bytes.size() <= source.size() - p.at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const MemorySource source(input);

    const auto plan = plan_location_removal(source);
    check_plan(plan, size);
    if (plan.removable) {
        const auto cleaned = apply_patches(input, plan.patches);
        check(cleaned.size() == size);
        const auto again = plan_location_removal(MemorySource(cleaned));
        check(again.removable && again.patches.empty());
    }

    for (Kind kind : {Kind::jpeg, Kind::png, Kind::webp, Kind::isobmff, Kind::tiff, Kind::bigtiff, Kind::other})
        check_plan(plan_once(source, kind), size);
    clean_block(source, [](Area a, Findings&) { blank_xmp(a); });
    clean_block(source, [](Area a, Findings&) { clean_iim(a); });
    clean_block(source, [](Area a, Findings& f) { clean_resources(a, f); });
    clean_block(source, [](Area a, Findings& f) { clean_exif_block(a, f); });
    return 0;
}
