/*
 * Walks a file's top-level boxes by their headers and loads only metadata bodies, so picture and
 * sound data are skipped without being read. The box type picks the cleaner, which edits the
 * window in place, and edited windows are handed back for patching. Where a header cannot be
 * followed, the walk ends.
 */
#include "engine/photo_worker/clean_copy/iso_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/photo_worker/clean_copy/boxes.hpp"
#include "engine/photo_worker/clean_copy/heif_items.hpp"
#include "engine/photo_worker/clean_copy/movie.hpp"
#include "engine/photo_worker/clean_copy/tracks.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

void clean_isobmff(const ByteSource& file, std::vector<std::unique_ptr<Window>>& windows, Findings& f) {
    const std::uint64_t n = file.size();
    std::uint64_t pos = 0;
    for (int boxes = 0; pos < n; ++boxes) {
        // Boxes can be as small as 8 bytes, so their number is capped. Past the cap the rest of
        // the file is only searched for signs.
        if (boxes > 100'000) {
            if (sign_in_file(file, pos)) f.refuse("Too many boxes to read, and they may hold a location");
            return;
        }
        std::array<std::uint8_t, 16> head{};
        // A last box of 8 to 15 bytes is still valid with a short header, so fewer than 16 bytes
        // may be read.
        const std::uint64_t have = std::min<std::uint64_t>(16, n - pos);
        if (have < 8 || !file.read(pos, {head.data(), std::size_t(have)})) {
            if (sign_in_file(file, pos)) f.refuse("The file ends in something that is not a box");
            return;
        }
        std::uint64_t size = be32(head.data()), header = 8;
        const std::uint32_t type = be32(head.data() + 4);
        // Size 1 means the real size is in the next 8 bytes, and size 0 means the box runs to the
        // file's end.
        if (size == 1) {
            if (have < 16) return;
            size = std::uint64_t(be32(head.data() + 8)) << 32 | be32(head.data() + 12);
            header = 16;
        } else if (size == 0) {
            size = n - pos;
        }
        // This also keeps the walk moving: each step past here is at least 8 bytes.
        if (size < header) {
            if (sign_in_file(file, pos)) f.refuse("A box could not be read, and what follows may hold a location");
            return;
        }
        // A box cut short by the file's end (a recording that stopped): what is there is read.
        const std::uint64_t length = std::min(size, n - pos) - header;
        const bool metadata = type == fourcc("moov") || type == fourcc("meta") || type == fourcc("udta") ||
                              type == fourcc("uuid") || type == fourcc("moof");
        if (metadata) {
            if (length > kMaxMetadataBox) {
                f.refuse("A metadata box is too large to read");
                return;
            }
            auto w = std::make_unique<Window>();
            if (!w->add(file, pos + header, length)) {
                f.refuse("A metadata box could not be read");
                return;
            }
            Area body(*w);
            if (type == fourcc("meta")) {
                // A 'meta' box may hold HEIF items or film keys, so both cleaners see it. The
                // items go first, while their tables are still as stored. Items inside idat get
                // windows of their own, read from the file and not from `body`.
                clean_items(file, pos + header, body, windows, f);
                clean_movie_meta(body, f, 0);
            } else if (type == fourcc("uuid")) {
                if (body.size() >= 16 && std::equal(std::begin(kXmpUuid), std::end(kXmpUuid), body.data()))
                    blank_xmp(body.from(16));
            } else {
                clean_movie_boxes(body, f, 0);
                if (type == fourcc("moov")) check_tracks(file, {body.data(), body.size()}, f);
            }
            // A long fragmented film has thousands of these: only those that changed stay.
            if (w->edited()) windows.push_back(std::move(w));
        }
        // A box that claims more than is left is the last one. Stopping before the addition also
        // keeps a huge 64-bit size from wrapping `pos` back to an earlier place.
        if (size > n - pos) break;
        pos += size;
    }
}

}  // namespace parvula::photo::cleaning
