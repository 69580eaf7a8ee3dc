/*
 * Walks the nested boxes of a film and takes out, in place, those that give a position. Container
 * boxes are opened by recursion, and each 'meta' box found on the way goes to its own routine,
 * which matches a table of key names with a list of values. Boxes known by type to hold a position
 * are freed whatever they contain, other text only when it gives one, and XMP is blanked. What
 * cannot be split into boxes or entries is searched for signs instead, and the file is refused
 * through the shared findings if one shows.
 */
#include "engine/photo_worker/clean_copy/movie.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/photo_worker/clean_copy/boxes.hpp"
#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

void clean_movie_meta(Area meta, Findings& f, int depth) {
    Area children = meta;
    // With 'hdlr' at bytes 4 to 7 a child box starts at once; otherwise four bytes are skipped
    // first.
    if (!(meta.size() >= 8 && meta.text().substr(4, 4) == "hdlr")) children = meta.from(4);
    std::optional<Box> keys, ilst;
    boxes_of(children, f, "A film's metadata", [&](const Box& box) {
        if (box.type == fourcc("keys") && !keys) keys = box;
        else if (box.type == fourcc("ilst") && !ilst) ilst = box;
        else if (box.type == fourcc("\xA9xyz") || box.type == fourcc("loci")) free_box(children, box);
        else if (box.type == fourcc("XMP_")) blank_xmp(body_of(children, box));
    });
    // Key names, counted from 1, with where each name lies.
    std::set<std::uint64_t> where;
    std::vector<std::pair<std::size_t, std::size_t>> names;
    if (keys) {
        Area k = body_of(children, *keys);
        std::size_t at = 8;  // version, flags, entry count
        const std::size_t count = k.size() >= 8 ? be32(k.data() + 4) : 0;
        for (std::size_t i = 1; i <= count && at + 8 <= k.size(); ++i) {
            const std::size_t size = be32(k.data() + at);
            // The size counts its own 8-byte header, so a smaller one would make `size - 8` wrap
            // around. Stopping here leaves `at` on the bad entry, and the rest is searched below.
            // An entry of 44 bytes at 8 has its 36-byte name at 16, and the next entry starts at
            // 52.
            if (size < 8 || size > k.size() - at) break;
            if (contains(k.text().substr(at + 8, size - 8), "location") ||
                contains(k.text().substr(at + 8, size - 8), "iso6709")) {
                where.insert(i);
                names.emplace_back(at + 8, size - 8);
            }
            at += size;
        }
        if (at < k.size()) refuse_if_signs(f, k.from(at), "A film's metadata keys");
    }
    if (ilst) {
        Area items = body_of(children, *ilst);
        bool whole = true;
        // An item's type is its key's number, not four letters: type 3 belongs to the third key,
        // hence the count from 1.
        const bool ok = for_each_box({items.data(), items.size()}, [&](const Box& item) {
            // Location keys' items, and any item whose text gives a position.
            if (where.count(item.type) || item.type == fourcc("\xA9xyz") ||
                text_says_where({reinterpret_cast<const char*>(item.body.data()), item.body.size()}))
                free_box(items, item);
            return Walk::next;
        });
        if (!ok) {
            whole = false;
            refuse_if_signs(f, items, "A film's metadata items");
        }
        // A location key was named but its value may lie past the break, so the file is refused
        // even without a sign.
        if (!whole && !where.empty()) f.refuse("A film's location could not be found among its metadata items");
    }
    if (keys && f.removable) {
        Area k = body_of(children, *keys);
        for (auto [at, size] : names) k.fill(at, size, 0);
    }
    (void)depth;
}

void clean_movie_boxes(Area container, Findings& f, int depth) {
    // Bounds the recursion on deeply nested input.
    if (depth > 16) {
        refuse_if_signs(f, container, "A film's boxes");
        return;
    }
    boxes_of(container, f, "A film's boxes", [&](const Box& box) {
        switch (box.type) {
            case fourcc("\xA9xyz"):
            case fourcc("loci"): free_box(container, box); break;
            case fourcc("XMP_"): blank_xmp(body_of(container, box)); break;
            case fourcc("uuid"):
                // The size is checked first, as the comparison reads 16 bytes; the XMP follows
                // them.
                if (box.body.size() >= 16 && std::equal(std::begin(kXmpUuid), std::end(kXmpUuid), box.body.begin()))
                    blank_xmp(body_of(container, box).from(16));
                break;
            case fourcc("meta"): clean_movie_meta(body_of(container, box), f, depth + 1); break;
            case fourcc("moov"):
            case fourcc("trak"):
            case fourcc("udta"):
            case fourcc("moof"):
            case fourcc("traf"):
            case fourcc("mdia"):
            case fourcc("minf"): clean_movie_boxes(body_of(container, box), f, depth + 1); break;
            default:
                // QuickTime's text items ('\xA9cmt', '\xA9des', ...): one that gives a position goes.
                if (box.type >> 24 == 0xA9 && text_says_where({reinterpret_cast<const char*>(box.body.data()), box.body.size()}))
                    free_box(container, box);
                break;
        }
    });
}

}  // namespace parvula::photo::cleaning
