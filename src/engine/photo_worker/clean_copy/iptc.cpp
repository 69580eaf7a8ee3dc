/*
 * Takes places out of IPTC data in place, keeping its length. The resource walk hands the IPTC
 * block to the dataset cleaner and the XMP block to blank_xmp, each as a view into the same bytes.
 * The dataset cleaner builds the surviving bytes apart and writes them back in one go.
 */
#include "engine/photo_worker/clean_copy/iptc.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

void clean_iim(Area iim) {
    const std::size_t n = iim.size();
    std::vector<std::uint8_t> kept;
    kept.reserve(n);
    bool dropped = false;
    std::size_t i = 0;
    while (i < n) {
        // Readers look for the next dataset marker: so does this.
        if (iim[i] != 0x1C) {
            kept.push_back(iim[i++]);
            continue;
        }
        if (n - i < 5) break;
        std::size_t header = 5;
        std::uint64_t length = std::uint64_t(iim[i + 3]) << 8 | iim[i + 4];
        // With the top bit set, the low 15 bits count the length bytes that follow: 80 04 00 01 00
        // 00 gives a length of 65536 and a 9-byte header.
        if (length & 0x8000) {
            const std::size_t bytes = std::size_t(length & 0x7FFF);
            if (bytes > 4 || n - i - 5 < bytes) break;
            length = 0;
            for (std::size_t b = 0; b < bytes; ++b) length = length << 8 | iim[i + 5 + b];
            header += bytes;
        }
        if (length > n - i - header) break;
        const std::size_t end = i + header + std::size_t(length);
        const std::uint8_t record = iim[i + 1], dataset = iim[i + 2];
        static constexpr std::uint8_t kWhere[] = {26, 27, 90, 92, 95, 100, 101};
        const bool where = std::find(std::begin(kWhere), std::end(kWhere), dataset) != std::end(kWhere) ||
                           text_says_where(iim.text().substr(i + header, end - i - header));
        // Only record 2 loses datasets, by number or because their text says where. The same
        // numbers mean other things in other records.
        if (record == 2 && where) {
            dropped = true;
        } else {
            kept.insert(kept.end(), iim.data() + i, iim.data() + end);
        }
        i = end;
    }
    if (!dropped) return;
    // `i` is the end, or the dataset that stopped the loop, whose bytes are carried over as they
    // are. Dropping 20 bytes of 100 leaves 80 and then 20 zeros.
    kept.insert(kept.end(), iim.data() + i, iim.data() + n);
    kept.resize(n, 0);
    iim.put(0, kept);
}


void clean_resources(Area irb, Findings& f) {
    std::size_t i = 0;
    const std::size_t n = irb.size();
    while (i + 12 <= n) {
        const auto sig = irb.text().substr(i, 4);
        if (sig != "8BIM" && sig != "MeSa" && sig != "PHUT" && sig != "AgHg" && sig != "DCSR") break;
        const unsigned id = unsigned(irb[i + 4]) << 8 | irb[i + 5];
        const std::size_t name = irb[i + 6];
        // The length byte counts towards the padding: an empty name takes 2 bytes, one of 3
        // characters takes 4 and one of 4 takes 6.
        std::size_t at = i + 6 + ((name + 2) & ~std::size_t(1));  // a Pascal string padded to even
        if (at + 4 > n) break;
        const std::size_t length = be32(irb.data() + at);
        at += 4;
        if (length > n - at) break;
        if (id == 0x0404) clean_iim(irb.sub(at, length));
        if (id == 0x0424) blank_xmp(irb.sub(at, length));
        // Odd data is padded too, so a length of 5 advances 6. That can put `i` one past `n`,
        // which is why the check below asks for `i < n`.
        i = at + length + (length & 1);
    }
    if (i < n) refuse_if_signs(f, irb.from(i), "Photoshop data");
}

}  // namespace parvula::photo::cleaning
