#include "engine/photo_worker/clean_copy/tiff.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/photo_worker/clean_copy/iptc.hpp"
#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

namespace {

class Tiff {
public:
    explicit Tiff(Area a) : a_(a) {}

    bool open() {
        if (a_.size() < 8) return false;
        if (a_.starts_with(std::string_view("II*\0", 4))) little_ = true;
        else if (!a_.starts_with(std::string_view("MM\0*", 4))) return false;
        return true;
    }
    std::uint32_t u32(std::size_t at) const {
        if (at > a_.size() || a_.size() - at < 4) return 0;
        return little_ ? le32(a_.data() + at) : be32(a_.data() + at);
    }
    std::uint16_t u16(std::size_t at) const {
        if (at > a_.size() || a_.size() - at < 2) return 0;
        const auto* p = a_.data() + at;
        return little_ ? std::uint16_t(p[1] << 8 | p[0]) : std::uint16_t(p[0] << 8 | p[1]);
    }
    void put16(std::size_t at, std::uint16_t v) {
        const std::uint8_t b[2] = {little_ ? std::uint8_t(v) : std::uint8_t(v >> 8),
                                   little_ ? std::uint8_t(v >> 8) : std::uint8_t(v)};
        a_.put(at, b);
    }

    struct Entry {
        std::size_t at;  // of the 12-byte record
        std::uint16_t tag, type;
        std::uint64_t count;
        std::size_t value_at, value_size;  // in the block, clipped to it
        std::uint32_t offset;              // the value field read as an offset
    };
    // The entries of the directory at `at` that lie inside the block.
    std::vector<Entry> entries(std::size_t at) const {
        std::vector<Entry> out;
        if (at < 8 || at > a_.size() || a_.size() - at < 2) return out;
        const std::size_t count = u16(at);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t e = at + 2 + 12 * k;
            if (e + 12 > a_.size()) break;
            Entry entry{e, u16(e), u16(e + 2), u32(e + 4), 0, 0, u32(e + 8)};
            static constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
            const std::uint64_t unit = entry.type < std::size(kSizes) ? kSizes[entry.type] : 1;
            const std::uint64_t size = unit * entry.count;
            if (size <= 4) {
                entry.value_at = e + 8;
                entry.value_size = std::size_t(size);
            } else if (entry.offset < a_.size()) {
                entry.value_at = entry.offset;
                entry.value_size = std::size_t(std::min<std::uint64_t>(size, a_.size() - entry.offset));
            }
            out.push_back(entry);
        }
        return out;
    }
    std::optional<Entry> find(std::size_t ifd, std::uint16_t tag) const {
        for (const auto& e : entries(ifd))
            if (e.tag == tag) return e;
        return std::nullopt;
    }
    // Takes the entry out of its directory: its value zeroed, the records after it (and the
    // next-directory offset) moved up, the count one less.
    void remove(std::size_t ifd, const Entry& e) {
        if (e.value_at != e.at + 8) a_.fill(e.value_at, e.value_size, 0);
        const std::size_t count = u16(ifd);
        const std::size_t end = std::min(a_.size(), ifd + 2 + 12 * count + 4);
        if (e.at + 12 > end) return;
        std::vector<std::uint8_t> after(a_.data() + e.at + 12, a_.data() + end);
        after.resize(end - e.at, 0);  // the freed record at the end, zeroed
        a_.put(e.at, after);
        put16(ifd, std::uint16_t(count - 1));
    }
    // Empties a directory: each value and record zeroed, the count 0.
    void empty(std::size_t ifd) {
        if (ifd < 8 || ifd >= a_.size()) return;
        const auto list = entries(ifd);
        for (const auto& e : list) a_.fill(e.value_at, e.value_size, 0);
        a_.fill(ifd + 2, 12 * list.size() + 4, 0);
        a_.fill(ifd, 2, 0);
    }
    Area area() const { return a_; }

private:
    Area a_;
    bool little_ = false;
};

constexpr std::uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005, kSubIfds = 0x014A,
                        kMakerNote = 0x927C, kDngPrivateData = 0xC634, kXmpTag = 0x02BC, kIptcTag = 0x83BB,
                        kPhotoshopTag = 0x8649, kIccTag = 0x8773;
constexpr std::uint16_t kAscii = 2, kByte = 1, kUndefined = 7, kLong = 4, kIfdType = 13;

// Values already searched, and how much more may be.
struct TextSearch {
    std::set<std::pair<std::size_t, std::size_t>> searched;
    std::uint64_t budget = 64ull << 20;
};

// One directory: its GPS directory emptied and taken out, its maker's notes (and a DNG's copy
// of them) taken out, XMP, IPTC and Photoshop data cleaned, and any text that gives a position
// in numbers zeroed. The directories it points to are added to `next`.
void clean_ifd(Tiff& tiff, std::size_t ifd, Findings& f, std::vector<std::size_t>& next, TextSearch& search) {
    auto& [searched, text_budget] = search;
    Area block = tiff.area();
    for (int guard = 0; guard < 8; ++guard) {
        auto gps = tiff.find(ifd, kGpsPointer);
        if (!gps) break;
        if (gps->offset != ifd) tiff.empty(gps->offset);
        // Read again: emptying a directory that overlaps this one changes it.
        if (auto again = tiff.find(ifd, kGpsPointer)) tiff.remove(ifd, *again);
    }
    for (std::uint16_t tag : {kMakerNote, kDngPrivateData})
        for (int guard = 0; guard < 8; ++guard) {
            auto note = tiff.find(ifd, tag);
            if (!note) break;
            tiff.remove(ifd, *note);
        }
    for (const auto& e : tiff.entries(ifd)) {
        Area value = block.sub(e.value_at, e.value_size);
        switch (e.tag) {
            case kXmpTag: blank_xmp(value); continue;
            case kIptcTag: clean_iim(value); continue;
            case kPhotoshopTag: clean_resources(value, f); continue;
            case kIccTag: continue;
            case kExifPointer:
            case kInteropPointer: next.push_back(e.offset); continue;
            case kSubIfds:
                if (e.type == kLong || e.type == kIfdType) {
                    for (std::size_t k = 0; k + 4 <= e.value_size && k < 4 * 64; k += 4) next.push_back(tiff.u32(e.value_at + k));
                }
                continue;
            default: break;
        }
        // Text, a comment or Windows' UTF-16 fields: searched with the zero bytes left out.
        if ((e.type == kAscii || e.type == kByte || e.type == kUndefined) && e.value_size >= 8 &&
            searched.emplace(e.value_at, e.value_size).second) {
            // Values may overlap without end in a hostile block: what is searched is bounded.
            if (e.value_size > text_budget) {
                f.refuse("An EXIF block holds more text than can be searched");
                return;
            }
            text_budget -= e.value_size;
            std::string text;
            for (std::size_t k = 0; k < value.size(); ++k)
                if (value[k] != 0) text.push_back(char(value[k]));
            if (text_says_where(text)) block.fill(e.value_at, e.value_size, 0);
        }
    }
    const std::size_t count = tiff.u16(ifd);
    next.push_back(tiff.u32(ifd + 2 + 12 * count));
}


}  // namespace

void clean_tiff(Area block, Findings& f) {
    Tiff tiff(block);
    if (!tiff.open()) return;
    std::set<std::size_t> seen;
    std::vector<std::size_t> todo{tiff.u32(4)};
    TextSearch search;
    while (!todo.empty()) {
        const std::size_t ifd = todo.back();
        todo.pop_back();
        if (ifd < 8 || ifd >= block.size() || seen.count(ifd)) continue;
        if (seen.size() >= 1024) {
            f.refuse("An EXIF block has more directories than can be read");
            return;
        }
        seen.insert(ifd);
        clean_ifd(tiff, ifd, f, todo, search);
    }
}


void clean_exif_block(Area block, Findings& f) {
    if (block.starts_with(std::string_view("Exif\0\0", 6))) block = block.from(6);
    clean_tiff(block, f);
}

}  // namespace parvula::photo::cleaning
