#include "engine/photo_worker/heif_canvas.hpp"

#include <algorithm>
#include <vector>

#include "engine/photo_worker/isobmff.hpp"
#include "engine/photo_worker/item_table.hpp"

// Every read is bounds checked and every loop consumes input or has a fixed bound, so that a
// hostile file can only make this answer nullopt. Where a file declares the same thing twice
// (two 'pitm', two locations for one item) it is refused rather than guessed at: a guess that
// differs from the decoder's would let a large canvas through.

namespace parvula::photo {
namespace {

using namespace isobmff;

// meta's children that matter here, each at most once.
struct Children {
    std::optional<Bytes> pitm, iinf, iloc, idat, iprp, iref;
};

Walk set_once(std::optional<Bytes>& slot, Bytes body) {
    if (slot) return Walk::fail;
    slot = body;
    return Walk::next;
}

std::optional<std::uint64_t> primary_item(Bytes pitm) {
    Reader r(pitm);
    std::uint64_t version = 0, flags = 0, id = 0;
    if (!r.full_box(version, flags) || !r.uint(version == 0 ? 2 : 4, id)) return std::nullopt;
    return id;
}

// The item type of `item` in iinf; 0 for an item entry too old to have one. nullopt when iinf
// is malformed, lacks the item or names it twice.
std::optional<std::uint32_t> item_type(Bytes iinf, std::uint64_t item) {
    std::optional<std::uint32_t> found;
    const bool ok = for_each_item_info(iinf, [&](const ItemInfo& info) {
        if (info.id != item) return Walk::next;
        if (found) return Walk::fail;
        found = info.type;
        return Walk::next;
    });
    if (!ok) return std::nullopt;
    return found;
}

// The first bytes of an item's data (its extents end to end), after checking that every
// extent lies inside the file or the idat.
constexpr std::size_t kItemHead = 32;
using ItemHead = std::vector<std::uint8_t>;

std::optional<ItemHead> item_head(Bytes file, Bytes iloc, std::optional<Bytes> idat, std::uint64_t item) {
    std::optional<ItemHead> head;
    const bool ok = for_each_item_location(iloc, [&](const ItemLocation& location) {
        if (location.id != item) return Walk::next;
        if (head || location.data_ref != 0 || location.method > 1 || location.extent_count == 0) return Walk::fail;
        if (location.method == 1 && !idat) return Walk::fail;
        const Bytes source = location.method == 0 ? file : *idat;
        const auto extents = location.placed(source.size());
        if (!extents) return Walk::fail;
        head.emplace();
        for (auto [offset, length] : *extents) {
            auto take = std::min<std::uint64_t>(length, kItemHead - head->size());
            head->insert(head->end(), source.begin() + std::ptrdiff_t(offset),
                         source.begin() + std::ptrdiff_t(offset + take));
        }
        return Walk::next;
    });
    if (!ok) return std::nullopt;
    return head;
}

// output_width x output_height of a grid or overlay item's data.
std::optional<Canvas> derived_canvas(std::uint32_t type, const ItemHead& data) {
    Reader r(Bytes(data.data(), data.size()));
    std::uint64_t version = 0, flags = 0, width = 0, height = 0;
    if (!r.uint(1, version) || !r.uint(1, flags) || version != 0) return std::nullopt;
    const std::uint64_t field = (flags & 1) ? 4 : 2;
    if (type == fourcc("grid")) {
        if (!r.skip(2)) return std::nullopt;  // rows_minus_one, columns_minus_one
    } else if (!r.skip(4 * 2)) {              // the fill colour, four 16-bit values
        return std::nullopt;
    }
    if (!r.uint(field, width) || !r.uint(field, height)) return std::nullopt;
    return Canvas{width, height};
}

// The largest 'ispe' among the item's properties (a file giving two sizes is taken at its word
// for the larger one) into `size`, unset when it has none. False when iprp is malformed.
bool item_ispe(Bytes iprp, std::uint64_t item, std::optional<Canvas>& size) {
    std::vector<Box> properties;  // ipco's children; ipma counts them from 1
    std::vector<Bytes> ipmas;
    std::optional<Bytes> ipco;
    bool ok = for_each_box(iprp, [&](const Box& box) {
        if (box.type == fourcc("ipco")) return set_once(ipco, box.body);
        if (box.type == fourcc("ipma")) ipmas.push_back(box.body);
        return Walk::next;
    });
    if (!ok || !ipco) return false;
    if (!for_each_box(*ipco, [&](const Box& box) {
            properties.push_back(box);
            return Walk::next;
        }))
        return false;

    size.reset();
    for (Bytes ipma : ipmas) {
        Reader r(ipma);
        std::uint64_t version = 0, flags = 0, count = 0;
        if (!r.full_box(version, flags) || !r.uint(4, count)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {  // each entry consumes at least 3 bytes
            std::uint64_t id = 0, associations = 0;
            if (!r.uint(version < 1 ? 2 : 4, id) || !r.uint(1, associations)) return false;
            for (std::uint64_t a = 0; a < associations; ++a) {  // at most 255
                std::uint64_t entry = 0;
                if (!r.uint((flags & 1) ? 2 : 1, entry)) return false;
                if (id != item) continue;
                const std::uint64_t index = entry & ((flags & 1) ? 0x7FFF : 0x7F);
                if (index == 0) continue;
                if (index > properties.size()) return false;
                const Box& property = properties[index - 1];
                if (property.type != fourcc("ispe")) continue;
                Reader p(property.body);
                std::uint64_t v = 0, f = 0, width = 0, height = 0;
                if (!p.full_box(v, f) || !p.uint(4, width) || !p.uint(4, height)) return false;
                if (!size) size = Canvas{};
                size->width = std::max(size->width, width);
                size->height = std::max(size->height, height);
            }
        }
    }
    return true;
}

// The one item that `item` is derived from ('dimg'); nullopt when there is none or more than one.
std::optional<std::uint64_t> derived_from(Bytes iref, std::uint64_t item) {
    Reader r(iref);
    std::uint64_t version = 0, flags = 0;
    if (!r.full_box(version, flags)) return std::nullopt;
    const std::uint64_t id_size = version == 0 ? 2 : 4;
    std::optional<std::uint64_t> source;
    bool twice = false;
    bool ok = for_each_box(r.rest(), [&](const Box& box) {
        Reader e(box.body);
        std::uint64_t from = 0, count = 0;
        if (!e.uint(id_size, from) || !e.uint(2, count) || count * id_size > e.left()) return Walk::fail;
        if (box.type != fourcc("dimg") || from != item) return Walk::next;
        if (source || count != 1) twice = true;
        std::uint64_t to = 0;
        e.uint(id_size, to);
        source = to;
        return Walk::next;
    });
    if (!ok || twice) return std::nullopt;
    return source;
}

}  // namespace

std::optional<Canvas> heif_primary_canvas(std::span<const std::uint8_t> file) {
    std::optional<Bytes> meta;
    // Only the boxes up to the first 'meta' are walked: what follows is the decoder's to judge.
    if (!for_each_box(file, [&](const Box& box) {
            if (box.type != fourcc("meta")) return Walk::next;
            meta = box.body;
            return Walk::stop;
        }) ||
        !meta)
        return std::nullopt;

    Reader r(*meta);
    std::uint64_t version = 0, flags = 0;
    if (!r.full_box(version, flags)) return std::nullopt;
    Children c;
    if (!for_each_box(r.rest(), [&](const Box& box) {
            switch (box.type) {
                case fourcc("pitm"): return set_once(c.pitm, box.body);
                case fourcc("iinf"): return set_once(c.iinf, box.body);
                case fourcc("iloc"): return set_once(c.iloc, box.body);
                case fourcc("idat"): return set_once(c.idat, box.body);
                case fourcc("iprp"): return set_once(c.iprp, box.body);
                case fourcc("iref"): return set_once(c.iref, box.body);
                default: return Walk::next;
            }
        }))
        return std::nullopt;
    if (!c.pitm || !c.iinf) return std::nullopt;

    auto item = primary_item(*c.pitm);
    if (!item) return std::nullopt;

    // An 'iden' item (the primary turned or cropped) decodes the item it is derived from
    // first, whatever its own ispe says: follow it, a few steps at most.
    std::optional<Canvas> size;
    for (int step = 0;; ++step) {
        auto type = item_type(*c.iinf, *item);
        if (!type || step == 8) return std::nullopt;
        std::optional<Canvas> found;
        if (*type == fourcc("grid") || *type == fourcc("iovl")) {
            if (!c.iloc) return std::nullopt;
            auto head = item_head(file, *c.iloc, c.idat, *item);
            if (!head || !(found = derived_canvas(*type, *head))) return std::nullopt;
        } else if (!c.iprp || !item_ispe(*c.iprp, *item, found) || (!found && *type != fourcc("iden"))) {
            return std::nullopt;
        }
        if (found) {
            if (found->width == 0 || found->height == 0) return std::nullopt;
            if (!size) size = Canvas{};
            size->width = std::max(size->width, found->width);
            size->height = std::max(size->height, found->height);
        }
        if (*type != fourcc("iden")) break;
        if (!c.iref || !(item = derived_from(*c.iref, *item))) return std::nullopt;
    }
    return size;
}

}  // namespace parvula::photo
