#pragma once
// The item tables of a HEIF file's 'meta' box: 'iinf', what each item is, and 'iloc', where its
// data lies. Read alike by the canvas check and by copy cleaning, bounds checked throughout.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/photo_worker/isobmff.hpp"

namespace parvula::photo::isobmff {

// One 'infe' entry of version 2 or later (older ones give no item type).
struct ItemInfo {
    std::uint64_t id = 0;
    std::uint32_t type = 0;
    Bytes rest;  // after the type: the item's name, then a 'mime' item's content type

    // What follows the item's name (a 'mime' item's content type first); empty when the name
    // does not end.
    std::string_view content_type() const;
};

// Hands each entry of an 'iinf' body to `visit`. False when the table is malformed or `visit`
// answers fail.
bool for_each_item_info(Bytes iinf, const std::function<Walk(const ItemInfo&)>& visit);

struct Extent {
    std::uint64_t offset = 0, length = 0;
};

// One 'iloc' entry.
struct ItemLocation {
    std::uint64_t id = 0;
    std::uint64_t method = 0;    // construction method: 0 = file offset, 1 = idat, 2 = another item
    std::uint64_t data_ref = 0;  // 0: in this file
    std::uint64_t base = 0;
    std::uint64_t extent_count = 0;

    // The extents in a source of `size` bytes (the file, or the idat for method 1): the base
    // offset added, a length of 0 read as to the end. nullopt when one lies past the end.
    std::optional<std::vector<Extent>> placed(std::uint64_t size) const;

    // The extents as written, read only when asked for: a table of many items is passed over.
    Bytes extent_table;
    std::uint64_t index_size = 0, offset_size = 0, length_size = 0;
};

// Hands each entry of an 'iloc' body to `visit`, in order. False when the table is malformed
// (a version or a field size that is not known, an entry cut short) or `visit` answers fail.
bool for_each_item_location(Bytes iloc, const std::function<Walk(const ItemLocation&)>& visit);

}  // namespace parvula::photo::isobmff
