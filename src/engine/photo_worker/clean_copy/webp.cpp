/*
 * Walks the chunks after the 12-byte RIFF header, cleaning EXIF and XMP in place, and stops at a
 * chunk that claims more bytes than remain, where the rest is only searched for signs.
 */
#include "engine/photo_worker/clean_copy/webp.hpp"

#include <cstdint>
#include <string_view>

#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/tiff.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

void clean_webp(Window& w, Findings& f) {
    Area all(w);
    const std::size_t n = all.size();
    std::size_t pos = 12;
    while (pos + 8 <= n) {
        const std::string_view type = all.text().substr(pos, 4);
        const std::size_t length = le32(all.data() + pos + 4);
        if (length > n - pos - 8) {
            refuse_if_signs(f, all.from(pos), "A WebP chunk");
            return;
        }
        Area data = all.sub(pos + 8, length);
        if (type == "EXIF") clean_exif_block(data, f);
        if (type == "XMP ") blank_xmp(data);
        // Chunks are padded to an even length: 5 bytes of data advance by 8 + 5 + 1 = 14.
        pos += 8 + length + (length & 1);
    }
}

}  // namespace parvula::photo::cleaning
