#include "engine/photo_worker/clean_copy/clean_copy.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string_view>

#include "engine/photo_worker/clean_copy/iso_file.hpp"
#include "engine/photo_worker/clean_copy/jpeg.hpp"
#include "engine/photo_worker/clean_copy/kinds.hpp"
#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/png.hpp"
#include "engine/photo_worker/clean_copy/tiff.hpp"
#include "engine/photo_worker/clean_copy/webp.hpp"
#include "engine/photo_worker/clean_copy/window.hpp"

// Each format's cleaner is a file of its own beside this one; here the file's kind is told by
// its first bytes and the cleaning repeated until it finds nothing more.

namespace parvula::photo {

bool MemorySource::read(std::uint64_t at, std::span<std::uint8_t> out) const {
    if (at > bytes_.size() || out.size() > bytes_.size() - at) return false;
    std::copy_n(bytes_.begin() + std::ptrdiff_t(at), out.size(), out.begin());
    return true;
}

std::vector<std::uint8_t> apply_patches(std::span<const std::uint8_t> bytes, const std::vector<Patch>& patches) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    for (const auto& p : patches)
        if (p.at <= out.size() && p.bytes.size() <= out.size() - p.at)
            std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + std::ptrdiff_t(p.at));
    return out;
}

namespace cleaning {

Kind kind_of(const ByteSource& file) {
    std::array<std::uint8_t, 12> head{};
    if (file.size() < head.size() || !file.read(0, head)) return Kind::other;
    const std::string_view h(reinterpret_cast<const char*>(head.data()), head.size());
    if (h.starts_with("\xFF\xD8\xFF")) return Kind::jpeg;
    if (h.starts_with("\x89PNG\r\n\x1A\n")) return Kind::png;
    if (h.starts_with("RIFF") && h.substr(8, 4) == "WEBP") return Kind::webp;
    if (h.substr(4, 4) == "ftyp") return Kind::isobmff;
    // Known by its bytes whatever its name: a TIFF file is an EXIF block of its own.
    if (h.starts_with(std::string_view("II*\0", 4)) || h.starts_with(std::string_view("MM\0*", 4))) return Kind::tiff;
    if (h.starts_with(std::string_view("II+\0", 4)) || h.starts_with(std::string_view("MM\0+", 4))) return Kind::bigtiff;
    return Kind::other;
}

LocationPlan plan_once(const ByteSource& file, Kind kind) {
    LocationPlan plan;
    Findings f;
    std::vector<std::unique_ptr<Window>> windows;
    if (kind == Kind::isobmff) {
        clean_isobmff(file, windows, f);
    } else if (kind == Kind::other) {
        if (sign_in_file(file, 0)) f.refuse("A file of this kind cannot be cleaned, and it may hold a location");
    } else if (kind == Kind::bigtiff) {
        f.refuse("A BigTIFF file's directories are not read here, and they may hold a location");
    } else {
        auto w = std::make_unique<Window>();
        if (file.size() > kMaxWholeFile || !w->add(file, 0, file.size())) {
            f.refuse("The photo is too large to clean");
        } else if (kind == Kind::jpeg) {
            clean_jpeg(*w, f);
        } else if (kind == Kind::png) {
            clean_png(*w, f);
        } else if (kind == Kind::tiff) {
            clean_tiff(Area(*w), f);
        } else {
            clean_webp(*w, f);
        }
        windows.push_back(std::move(w));
    }
    plan.removable = f.removable;
    plan.why = f.why;
    if (!plan.removable) return plan;
    for (auto& w : windows) w->emit(plan.patches);
    return plan;
}

}  // namespace cleaning

namespace {

// The file as it reads with the patches so far written over it.
class PatchedSource final : public ByteSource {
public:
    PatchedSource(const ByteSource& file, const std::vector<Patch>& patches) : file_(file), patches_(patches) {}
    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t at, std::span<std::uint8_t> out) const override {
        if (!file_.read(at, out)) return false;
        for (const auto& p : patches_) {
            const std::uint64_t from = std::max(at, p.at), to = std::min(at + out.size(), p.at + p.bytes.size());
            if (from < to)
                std::copy_n(p.bytes.begin() + std::ptrdiff_t(from - p.at), to - from, out.begin() + std::ptrdiff_t(from - at));
        }
        return true;
    }

private:
    const ByteSource& file_;
    const std::vector<Patch>& patches_;
};

}  // namespace

LocationPlan plan_location_removal(const ByteSource& file) {
    // Cleaned, then read again as cleaned, until nothing more is found: in a hostile file one
    // structure can overlap another, and taking something out of one can change what the
    // other says.
    LocationPlan plan;
    for (int round = 0; round < 4; ++round) {
        PatchedSource cleaned(file, plan.patches);
        LocationPlan more = cleaning::plan_once(cleaned, cleaning::kind_of(cleaned));
        if (!more.removable) return more;
        if (more.patches.empty()) return plan;
        plan.patches.insert(plan.patches.end(), std::make_move_iterator(more.patches.begin()),
                            std::make_move_iterator(more.patches.end()));
    }
    return LocationPlan{{}, false, "The file's metadata changes each time it is cleaned"};
}

}  // namespace parvula::photo
