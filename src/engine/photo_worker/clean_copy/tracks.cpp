/*
 * Decides whether a film must be refused because a track other than pictures and sound gives a
 * position; nothing is edited here. check_tracks walks the tracks of the movie box and searches
 * their sample descriptions, then their samples, which for_each_chunk locates through the sample
 * tables and hands over a chunk at a time. The outcome goes into the shared Findings, where the
 * first refusal stands and ends the search. When the film allows fragments, the media data at the
 * top level of the file is searched afterwards, since that step depends on the formats found in
 * the tracks.
 */
#include "engine/photo_worker/clean_copy/tracks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/photo_worker/clean_copy/boxes.hpp"
#include "engine/photo_worker/clean_copy/location_text.hpp"

namespace parvula::photo::cleaning {

namespace {

// The first child of a box body of this type.
std::optional<Box> child_of(isobmff::Bytes body, std::uint32_t type) {
    std::optional<Box> found;
    for_each_box(body, [&](const Box& box) {
        if (box.type != type) return Walk::next;
        found = box;
        return Walk::stop;
    });
    return found;
}

// Sample formats that keep a position in binary, where no text search finds it.
bool binary_position_format(std::uint32_t format) {
    return format == fourcc("gpmd") || format == fourcc("camm") || format == fourcc("djmd") || format == fourcc("rtmd");
}

// Whether samples of this format carry a position: in text, or in the binary forms read here
// (GoPro's GPS keys, the GPS packets of Google's camera motion metadata). The other binary
// forms are taken as carrying one.
bool samples_say_where(std::uint32_t format, std::string_view bytes, const std::vector<std::size_t>& sizes) {
    // The text search runs first and for every format, so the binary checks below only see samples
    // in which it found nothing.
    if (sign_in(bytes)) return true;
    if (format == fourcc("gpmd")) {
        for (std::string_view key : {"GPS5", "GPS9", "GPSU", "GPSF", "GPSP"})
            if (bytes.find(key) != std::string_view::npos) return true;
        return false;
    }
    if (format == fourcc("camm")) {
        // The chunk arrives as one run of bytes, so packet starts come from the sample sizes. With
        // sizes 16 and 28 the packets start at 0 and 16, and the bytes 00 00 05 00 at a start give
        // type 5.
        std::size_t at = 0;
        for (std::size_t size : sizes) {
            // reserved, then the packet type, both 16-bit little-endian; 5 and 6 are positions
            if (size >= 4 && at + 4 <= bytes.size()) {
                const unsigned type = std::uint8_t(bytes[at + 2]) | unsigned(std::uint8_t(bytes[at + 3])) << 8;
                if (type == 5 || type == 6) return true;
            }
            at += size;
        }
        return false;
    }
    return binary_position_format(format);
}

// A track's samples, a chunk at a time, from its sample tables. False when the tables cannot
// be read or the samples lie outside the file.
template <class Visit>
bool for_each_chunk(const ByteSource& file, isobmff::Bytes stbl, Visit&& visit) {
    using isobmff::Reader;
    const auto stsz = child_of(stbl, fourcc("stsz")), stz2 = child_of(stbl, fourcc("stz2")),
               stsc = child_of(stbl, fourcc("stsc")), stco = child_of(stbl, fourcc("stco")),
               co64 = child_of(stbl, fourcc("co64"));
    // Without a size table the track counts as empty, which is consistent only when it lists no
    // chunk offsets either.
    if (!stsz && !stz2) return !stco && !co64;  // no samples
    if (!stsc || (!stco && !co64)) return false;
    // Sample sizes: one for all, or one each.
    std::uint64_t v = 0, fl = 0, constant = 0, samples = 0, field = 32;
    Reader sizes(stsz ? stsz->body : stz2->body);
    if (!sizes.full_box(v, fl)) return false;
    if (stsz) {
        if (!sizes.uint(4, constant) || !sizes.uint(4, samples)) return false;
    } else if (!sizes.skip(3) || !sizes.uint(1, field) || !sizes.uint(4, samples) ||
               (field != 4 && field != 8 && field != 16)) {
        return false;
    }
    // A table shorter than its count is rejected here, so size_of can index without a check of its
    // own. With 4-bit sizes, 3 bytes left hold 3 * 8 / 4 = 6 samples.
    if (constant == 0 && samples > sizes.left() * 8 / field) return false;
    const isobmff::Bytes table = sizes.rest();
    auto size_of = [&](std::uint64_t k) -> std::uint64_t {
        if (constant != 0) return constant;
        if (field == 32) return be32(table.data() + 4 * k);
        if (field == 16) return std::uint64_t(table[2 * k]) << 8 | table[2 * k + 1];
        if (field == 8) return table[k];
        // Two sizes share a byte, the high half first: 0x3A gives 3 for sample 0 and 10 for sample
        // 1.
        return k % 2 == 0 ? table[k / 2] >> 4 : table[k / 2] & 0xF;
    };
    // Chunk offsets.
    Reader offsets(stco ? stco->body : co64->body);
    const std::uint64_t width = stco ? 4 : 8;
    std::uint64_t chunks = 0;
    // The chunk count is held to what the table contains, which keeps the subspan taken for each
    // chunk below inside it.
    if (!offsets.full_box(v, fl) || !offsets.uint(4, chunks) || chunks > offsets.left() / width) return false;
    // Samples per chunk, by runs of chunks.
    Reader runs(stsc->body);
    std::uint64_t entries = 0;
    if (!runs.full_box(v, fl) || !runs.uint(4, entries) || entries > runs.left() / 12) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> per_chunk;  // first chunk, samples
    for (std::uint64_t e = 0; e < entries; ++e) {
        std::uint64_t first = 0, count = 0, description = 0;
        // These reads go untested because the entry count was already held to the 12-byte entries
        // present.
        runs.uint(4, first);
        runs.uint(4, count);
        runs.uint(4, description);
        // Chunk numbers start at 1, so a 0 would wrap in c - 1 below. Strictly rising numbers keep
        // the runs from overlapping.
        if (first == 0 || (!per_chunk.empty() && first <= per_chunk.back().first)) return false;
        per_chunk.emplace_back(first, count);
    }
    std::uint64_t sample = 0;
    std::vector<std::size_t> chunk_sizes;
    for (std::size_t e = 0; e < per_chunk.size() && sample < samples; ++e) {
        // A run lasts until the chunk before the next run, or to the last chunk. Runs (1, 3) and
        // (5, 2) over 6 chunks put 3 samples in each of chunks 1 to 4 and 2 in each of 5 and 6, 16
        // in all.
        const std::uint64_t last = e + 1 < per_chunk.size() ? std::min(per_chunk[e + 1].first - 1, chunks) : chunks;
        for (std::uint64_t c = per_chunk[e].first; c <= last && sample < samples; ++c) {
            std::uint64_t offset = 0, length = 0;
            Reader at(offsets.rest().subspan((c - 1) * width));
            at.uint(width, offset);
            chunk_sizes.clear();
            for (std::uint64_t k = 0; k < per_chunk[e].second && sample < samples; ++k, ++sample) {
                const std::uint64_t size = size_of(sample);
                // Both values are tested before the sum, so length stays within twice the file
                // size and cannot wrap. The exact limit is applied after the loop.
                if (size > file.size() || length > file.size()) return false;
                length += size;
                chunk_sizes.push_back(std::size_t(size));
            }
            if (offset > file.size() || length > file.size() - offset) return false;
            // A visitor that stops early looks the same to the caller as a table that cannot be
            // read.
            if (!visit(offset, length, chunk_sizes)) return false;
        }
    }
    return true;
}

}  // namespace

void check_tracks(const ByteSource& file, isobmff::Bytes moov, Findings& f) {
    const bool fragmented = child_of(moov, fourcc("mvex")).has_value();
    bool search_fragments = false;
    std::uint32_t fragment_format = 0;
    constexpr std::uint64_t kMaxTrackData = 256ull << 20;
    for_each_box(moov, [&](const Box& trak) {
        if (trak.type != fourcc("trak") || !f.removable) return Walk::next;
        const auto mdia = child_of(trak.body, fourcc("mdia"));
        const auto hdlr = mdia ? child_of(mdia->body, fourcc("hdlr")) : std::nullopt;
        const auto minf = mdia ? child_of(mdia->body, fourcc("minf")) : std::nullopt;
        const auto stbl = minf ? child_of(minf->body, fourcc("stbl")) : std::nullopt;
        if (!stbl) return Walk::next;  // no samples to say anything
        // The handler type sits at byte 8, after version, flags and another 4-byte field. A
        // missing or short box gives 0, which matches none of the skipped kinds, so the track is
        // searched.
        const std::uint32_t handler = hdlr && hdlr->body.size() >= 12 ? be32(hdlr->body.data() + 8) : 0;
        for (std::uint32_t picture_or_sound : {fourcc("vide"), fourcc("soun"), fourcc("hint"), fourcc("tmcd"),
                                               fourcc("pict"), fourcc("auxv")})
            if (handler == picture_or_sound) return Walk::next;
        std::uint32_t format = 0;
        if (const auto stsd = child_of(stbl->body, fourcc("stsd"))) {
            const std::string_view description(reinterpret_cast<const char*>(stsd->body.data()), stsd->body.size());
            if (sign_in(description)) {
                f.refuse("A film's text or data track says where it was made");
                return Walk::stop;
            }
            // Version and flags, the entry count and the first entry's size take 4 bytes each,
            // which puts the format at byte 12.
            if (stsd->body.size() >= 16) format = be32(stsd->body.data() + 12);
        }
        std::uint64_t read = 0;
        std::string buffer;
        const bool ok = for_each_chunk(file, stbl->body, [&](std::uint64_t at, std::uint64_t length,
                                                             const std::vector<std::size_t>& sizes) {
            // read never exceeds the limit, so the subtraction cannot wrap. The budget is per
            // track, and a track that goes over it is refused as unreadable.
            if (length > kMaxTrackData - read) return false;
            read += length;
            buffer.resize(std::size_t(length));
            if (!file.read(at, {reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()})) return false;
            if (samples_say_where(format, buffer, sizes)) {
                f.refuse("A film's text or data track says where it was made");
                return false;
            }
            return true;
        });
        // Also reached after the visitor has refused for a position; refuse keeps the first
        // reason, so that message stands.
        if (!ok) f.refuse("A film's text or data track could not be read, and it may say where it was made");
        if (fragmented) {
            search_fragments = true;
            if (binary_position_format(format)) fragment_format = format;
        }
        return f.removable ? Walk::next : Walk::stop;
    });
    if (!f.removable || !search_fragments) return;
    // The search below looks for text and would miss a binary position, so such a format is
    // refused without reading the fragments.
    if (fragment_format != 0) {
        f.refuse("A fragmented film's data track may say where it was made");
        return;
    }
    // The media data of every fragment, searched as text.
    for (std::uint64_t pos = 0, boxes = 0; pos + 8 <= file.size() && boxes < 100'000; ++boxes) {
        std::array<std::uint8_t, 16> head{};
        const std::uint64_t have = std::min<std::uint64_t>(16, file.size() - pos);
        if (!file.read(pos, {head.data(), std::size_t(have)})) break;
        std::uint64_t size = be32(head.data()), header = 8;
        // A size of 1 means the real size follows the type in 8 bytes, and 0 means the box runs to
        // the end of the file.
        if (size == 1 && have == 16) {
            size = std::uint64_t(be32(head.data() + 8)) << 32 | be32(head.data() + 12);
            header = 16;
        } else if (size == 0) {
            size = file.size() - pos;
        }
        // A size smaller than its own header would wrap the subtraction below, and a size of 0
        // would never advance.
        if (size < header) break;
        // The range is cut at the end of the file, so an mdat that claims more is still searched
        // as far as it goes. The header fits in what is left, because a 16-byte one is accepted
        // only when 16 bytes were there.
        if (be32(head.data() + 4) == fourcc("mdat") &&
            sign_in_file(file, pos + header, std::min(size, file.size() - pos) - header)) {
            f.refuse("A fragmented film's text or data track says where it was made");
            return;
        }
        if (size > file.size() - pos) break;
        pos += size;
    }
}

}  // namespace parvula::photo::cleaning
