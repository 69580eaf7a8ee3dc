/*
 * Cleans the Exif and XMP items that a 'meta' box describes. One pass over iinf picks the wanted
 * item ids, then a pass over iloc finds their bytes, which may lie anywhere in the file or in the
 * box's own idat. Each item is gathered into one window, cleaned as a whole and kept if that
 * changed it. A refusal for one item does not stop the others from being read.
 */
#include "engine/photo_worker/clean_copy/heif_items.hpp"

#include <map>
#include <optional>

#include "engine/photo_worker/clean_copy/boxes.hpp"
#include "engine/photo_worker/clean_copy/tiff.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"
#include "engine/photo_worker/item_table.hpp"

namespace parvula::photo::cleaning {

void clean_items(const ByteSource& file, std::uint64_t meta_at, Area meta, std::vector<std::unique_ptr<Window>>& windows,
                 Findings& f) {
    if (meta.size() < 4) return;
    Area children = meta.from(4);
    std::optional<Box> iinf, iloc, idat;
    boxes_of(children, f, "A HEIF item table", [&](const Box& box) {
        if (box.type == fourcc("iinf") && !iinf) iinf = box;
        if (box.type == fourcc("iloc") && !iloc) iloc = box;
        if (box.type == fourcc("idat") && !idat) idat = box;
    });
    if (!iinf) return;
    // Item ids of EXIF and of XMP.
    std::map<std::uint64_t, bool> wanted;  // id -> is EXIF
    const bool listed = isobmff::for_each_item_info(iinf->body, [&](const isobmff::ItemInfo& info) {
        if (info.type == fourcc("Exif")) wanted[info.id] = true;
        if (info.type == fourcc("mime") && info.content_type().starts_with("application/rdf+xml")) wanted[info.id] = false;
        return Walk::next;
    });
    if (!listed) {
        f.refuse("A HEIF item list could not be read");
        return;
    }
    if (wanted.empty()) return;
    if (!iloc) {
        f.refuse("A HEIF item table has no locations");
        return;
    }
    // Box starts are counted from `children`, so the four version and flag bytes are added back.
    // With the body at 100 and idat 50 bytes into the children with an 8-byte header, its data
    // starts at 162.
    const std::uint64_t idat_at = idat ? meta_at + 4 + idat->start + idat->header : 0;
    const bool ok = isobmff::for_each_item_location(iloc->body, [&](const isobmff::ItemLocation& location) {
        if (!wanted.count(location.id)) return Walk::next;
        // Method 0 counts offsets from the file's start and method 1 from the idat body. A nonzero
        // data reference names another source, so there are no bytes here to patch.
        if (location.data_ref != 0 || location.method > 1 || (location.method == 1 && !idat)) {
            f.refuse("A HEIF metadata item is kept where it cannot be reached");
            return Walk::next;
        }
        const std::uint64_t source_at = location.method == 0 ? 0 : idat_at;
        const auto extents = location.placed(location.method == 0 ? file.size() : idat->body.size());
        auto w = std::make_unique<Window>();
        bool read = extents.has_value();
        // Extents are added in order, so an item stored in several pieces is parsed as one run.
        for (std::size_t e = 0; read && e < extents->size(); ++e) {
            const auto [offset, length] = (*extents)[e];
            read = length <= kMaxMetadataBox && w->add(file, source_at + offset, length);
        }
        if (!read) {
            f.refuse("A HEIF metadata item could not be read");
            return Walk::next;
        }
        Area item(*w);
        if (wanted[location.id]) {
            // A 4-byte offset to the TIFF header, then the EXIF block.
            if (item.size() >= 4) {
                // An offset of 6, as when "Exif" and two zeros come first, puts the TIFF header at
                // byte 10. The size is at least 4 here, so the subtraction cannot wrap.
                const std::uint64_t skip = be32(item.data());
                if (skip <= item.size() - 4) clean_exif_block(item.from(4 + std::size_t(skip)), f);
            }
        } else {
            blank_xmp(item);
        }
        if (w->edited()) windows.push_back(std::move(w));
        return Walk::next;
    });
    // An item iloc does not place has no data, and so nothing to say.
    if (!ok) f.refuse("A HEIF item table could not be read");
}

}  // namespace parvula::photo::cleaning
