#pragma once
// Boxes of an ISO base media file (MP4, MOV, HEIF) held in a window: what the film and HEIF
// cleaners share.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/window.hpp"
#include "engine/photo_worker/isobmff.hpp"

namespace parvula::photo::cleaning {

using isobmff::Box;
using isobmff::Walk;
using isobmff::for_each_box;
using isobmff::fourcc;

// One metadata box of a film ('moov', 'meta', 'uuid') or one metadata item of a HEIC.
constexpr std::uint64_t kMaxMetadataBox = 256ull << 20;

// The 'uuid' of a box that holds an XMP packet.
constexpr std::uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                       0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// A box of `container` turned into a 'free' box of the same size, its body zeroed.
inline void free_box(Area container, const Box& box) {
    static constexpr std::uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
    container.put(box.start + 4, kFree);
    container.fill(box.start + box.header, box.body.size(), 0);
}

inline Area body_of(Area container, const Box& box) { return container.sub(box.start + box.header, box.body.size()); }

// Splits `container` into boxes; what cannot be split is searched for signs.
template <class Visit>
void boxes_of(Area container, Findings& f, std::string_view what, Visit&& visit) {
    std::size_t parsed = 0;
    const bool ok = for_each_box({container.data(), container.size()}, [&](const Box& box) {
        visit(box);
        parsed = box.start + box.header + box.body.size();
        return Walk::next;
    });
    if (!ok) refuse_if_signs(f, container.from(parsed), what);
}

}  // namespace parvula::photo::cleaning
