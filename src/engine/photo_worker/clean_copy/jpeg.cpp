#include "engine/photo_worker/clean_copy/jpeg.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/photo_worker/clean_copy/iptc.hpp"
#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/tiff.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

namespace {

constexpr std::string_view kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXmpId("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kPhotoshopId("Photoshop 3.0\0", 14);

// The pieces of an extended XMP packet (one, split over APP1 segments), by its GUID.
using ExtendedXmp = std::map<std::string, std::vector<std::pair<std::uint32_t, Area>>>;

// The segments of one JPEG picture up to its first scan. False when they end in something
// that is not a segment.
bool clean_jpeg_segments(Window& w, std::size_t start, Findings& f, ExtendedXmp& extended, std::size_t& scan,
                         bool primary) {
    Area all(w);
    const std::size_t n = all.size();
    std::size_t pos = start + 2;
    while (pos < n) {
        if (all[pos] != 0xFF) {
            if (primary) refuse_if_signs(f, all.from(pos), "A JPEG segment");
            return false;
        }
        while (pos + 1 < n && all[pos + 1] == 0xFF) ++pos;
        if (pos + 1 >= n) break;
        const std::uint8_t marker = all[pos + 1];
        pos += 2;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9) break;
        if (pos + 2 > n) break;
        const std::size_t length = std::size_t(all[pos]) << 8 | all[pos + 1];
        if (length < 2 || length > n - pos) {
            if (primary) refuse_if_signs(f, all.from(pos - 2), "A JPEG segment");
            return false;
        }
        Area body = all.sub(pos + 2, length - 2);
        if (marker == 0xE1) {
            if (body.starts_with(std::string_view("Exif\0", 5)) && body.size() >= 6) clean_tiff(body.from(6), f);
            else if (body.starts_with(kXmpId)) blank_xmp(body.from(kXmpId.size()));
            else if (body.starts_with(kExtendedXmpId) && body.size() >= kExtendedXmpId.size() + 40) {
                const std::size_t at = kExtendedXmpId.size();
                std::string guid(body.text().substr(at, 32));
                extended[guid].emplace_back(be32(body.data() + at + 36), body.from(at + 40));
            }
        } else if (marker == 0xFE && (sign_in(body.text()) || text_says_where(body.text()))) {
            body.fill(0, body.size(), ' ');  // a comment that says where
        } else if (marker == 0xED && body.starts_with(kPhotoshopId)) {
            clean_resources(body.from(kPhotoshopId.size()), f);
        }
        pos += length;
        if (marker == 0xDA) {
            scan = pos;
            return true;
        }
    }
    scan = n;
    return true;
}

}  // namespace

void clean_jpeg(Window& w, Findings& f) {
    ExtendedXmp extended;
    std::size_t scan = 0;
    if (!clean_jpeg_segments(w, 0, f, extended, scan, true)) return;
    // Pictures stored after the main one (a second frame, a depth or gain map, a preview)
    // have segments of their own. The coded picture never holds FF D8, so each start after
    // the first scan is one; at most a few hundred are followed.
    Area all(w);
    const std::string_view t = all.text();
    int followed = 0;
    for (std::size_t at = t.find("\xFF\xD8\xFF", scan); at != std::string_view::npos && followed < 256;
         at = t.find("\xFF\xD8\xFF", at + 3), ++followed) {
        std::size_t ignored = 0;
        ExtendedXmp theirs;
        clean_jpeg_segments(w, at, f, theirs, ignored, false);
    }
    // An extended XMP packet is cleaned whole, then put back in its pieces.
    for (auto& [guid, pieces] : extended) {
        std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Window packet;
        std::vector<std::uint8_t> joined;
        bool contiguous = true;
        for (auto& [offset, piece] : pieces) {
            contiguous = contiguous && offset == joined.size();
            joined.insert(joined.end(), piece.data(), piece.data() + piece.size());
        }
        if (!contiguous) {
            for (auto& [offset, piece] : pieces) refuse_if_signs(f, piece, "An extended XMP packet");
            continue;
        }
        MemorySource source(joined);
        if (!packet.add(source, 0, joined.size())) continue;
        blank_xmp(Area(packet));
        std::size_t at = 0;
        for (auto& [offset, piece] : pieces) {
            piece.put(0, {packet.bytes().data() + at, piece.size()});
            at += piece.size();
        }
    }
}

}  // namespace parvula::photo::cleaning
