/*
 * Walks the item tables of an ISOBMFF file, iinf for what each item is and iloc for where its
 * bytes lie, handing entries one at a time to a visitor that can go on, stop or fail. The entries
 * passed on are views into the caller's bytes, so those must outlive them. An item's extents are
 * resolved only when placed is called.
 */
#include "engine/photo_worker/item_table.hpp"

#include <algorithm>

namespace parvula::photo::isobmff {

// Skips the item's name, which ends at the first zero byte. The view runs on to the end of the
// entry, and is empty when no zero is found.
std::string_view ItemInfo::content_type() const {
    const std::string_view s(reinterpret_cast<const char*>(rest.data()), rest.size());
    const auto name_end = s.find('\0');
    return name_end == std::string_view::npos ? std::string_view() : s.substr(name_end + 1);
}

bool for_each_item_info(Bytes iinf, const std::function<Walk(const ItemInfo&)>& visit) {
    Reader r(iinf);
    std::uint64_t version = 0, flags = 0, count = 0;
    if (!r.full_box(version, flags) || !r.uint(version == 0 ? 2 : 4, count)) return false;
    // The count is read only to get past it: the boxes themselves decide how many entries there
    // are.
    return for_each_box(r.rest(), [&](const Box& box) {
        if (box.type != fourcc("infe")) return Walk::next;
        Reader e(box.body);
        std::uint64_t v = 0, f = 0, id = 0, protection = 0, type = 0;
        if (!e.full_box(v, f)) return Walk::fail;
        if (v < 2) return Walk::next;  // no item type
        if (!e.uint(v == 2 ? 2 : 4, id) || !e.uint(2, protection) || !e.uint(4, type)) return Walk::fail;
        return visit(ItemInfo{id, std::uint32_t(type), e.rest()});
    });
}

std::optional<std::vector<Extent>> ItemLocation::placed(std::uint64_t size) const {
    Reader r(extent_table);
    std::vector<Extent> out;
    for (std::uint64_t e = 0; e < extent_count; ++e) {  // at most 65535
        std::uint64_t index = 0, offset = 0, length = 0;
        if (!r.uint(index_size, index) || !r.uint(offset_size, offset) || !r.uint(length_size, length))
            return std::nullopt;
        // Checked before adding, so a huge base cannot wrap round to a small offset that would
        // pass the next test.
        if (offset > UINT64_MAX - base) return std::nullopt;
        offset += base;
        if (offset > size) return std::nullopt;
        // With base 100, offset 20, length 0 and size 150, the extent becomes 30 bytes at 120.
        if (length == 0) length = size - offset;  // to the end of the data
        if (length > size - offset) return std::nullopt;
        out.push_back({offset, length});
    }
    return out;
}

bool for_each_item_location(Bytes iloc, const std::function<Walk(const ItemLocation&)>& visit) {
    Reader r(iloc);
    std::uint64_t version = 0, flags = 0, sizes = 0, sizes2 = 0, count = 0;
    if (!r.full_box(version, flags) || version > 2 || !r.uint(1, sizes) || !r.uint(1, sizes2)) return false;
    ItemLocation item;
    // Two sizes share each byte: 0x48 means 4-byte offsets and 8-byte lengths.
    item.offset_size = sizes >> 4;
    item.length_size = sizes & 0xF;
    item.index_size = version >= 1 ? (sizes2 & 0xF) : 0;
    const std::uint64_t base_offset_size = sizes2 >> 4;
    for (auto s : {item.offset_size, item.length_size, base_offset_size, item.index_size})
        if (s != 0 && s != 4 && s != 8) return false;
    if (!r.uint(version < 2 ? 2 : 4, count)) return false;
    const std::uint64_t extent_size = item.index_size + item.offset_size + item.length_size;
    for (std::uint64_t i = 0; i < count; ++i) {  // each entry consumes at least 6 bytes
        // The same ItemLocation serves every entry and version 0 stores no method, so it is reset
        // to 0, a file offset.
        item.method = 0;
        if (!r.uint(version < 2 ? 2 : 4, item.id)) return false;
        if (version >= 1 && !r.uint(2, item.method)) return false;
        if (!r.uint(2, item.data_ref) || !r.uint(base_offset_size, item.base) || !r.uint(2, item.extent_count))
            return false;
        item.method &= 0xF;
        // Cut to what is left so that first stays in range; the skip below then refuses a table
        // that was truncated. The product is at most 65535 * 24, so it cannot overflow.
        item.extent_table = r.rest().first(std::min<std::uint64_t>(item.extent_count * extent_size, r.left()));
        if (!r.skip(item.extent_count * extent_size)) return false;
        switch (visit(item)) {
            case Walk::next: break;
            case Walk::stop: return true;
            case Walk::fail: return false;
        }
    }
    return true;
}

}  // namespace parvula::photo::isobmff
