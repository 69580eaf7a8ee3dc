// The canvas a HEIC decodes to, read from its boxes before any decoder runs: the real files
// heif-enc writes, the grid whose canvas dwarfs its ispe, and files built here box by box to
// reach every field the reader trusts. Anything malformed must give nullopt, never a size.
#include "engine/photo_worker/heif_canvas.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "support.hpp"

using namespace parvula::photo;
using namespace parvula::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Goes from char to unsigned bytes one by one, so a byte such as 0xFF stays 255 even where char is
// signed.
Bytes media_bytes(std::string_view name) {
    auto text = read_file(media(name));
    return Bytes(text.begin(), text.end());
}

// Big-endian, filled from the last byte backwards: be(0x1234, 2) gives 12 34. Bits that do not fit
// are dropped without a word, so be(70000, 2) would hold 4464; a caller with larger values must
// ask for more bytes.
Bytes be(std::uint64_t value, int size) {
    Bytes out(std::size_t(size), 0);
    for (int i = size - 1; i >= 0; --i, value >>= 8) out[std::size_t(i)] = std::uint8_t(value & 0xFF);
    return out;
}

// Each part may be a braced list of byte values, such as {0x44, 0x00}, or the result of another
// builder, which lets the boxes below nest like the file they describe.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies exactly four characters without the terminator, so the string must have at least four.
Bytes type_of(const char* type) { return Bytes(type, type + 4); }

// The size field counts its own 8-byte header as well as the payload: a payload of 4 bytes gives a
// size of 12.
Bytes box(const char* type, const Bytes& payload) { return cat({be(8 + payload.size(), 4), type_of(type), payload}); }

// The version takes the top byte and the flags the lower 24 bits, so version 1 with flags 1 is
// written as 01 00 00 01. Flags above 0xFFFFFF would spill into the version.
Bytes full_box(const char* type, int version, int flags, const Bytes& payload) {
    return box(type, cat({be(std::uint64_t(version) << 24 | std::uint64_t(flags), 4), payload}));
}

// 24 bytes long: an 8-byte header and four 4-byte fields. In the files built from it the next box
// therefore starts at byte 24, and derived_in_file computes its data offset from this size.
const Bytes kFtyp = box("ftyp", cat({type_of("heic"), be(0, 4), type_of("mif1"), type_of("heic")}));

// Version 0 stores the item id in 16 bits and version 1 in 32, so an id such as 70000 needs
// version 1.
Bytes pitm(std::uint64_t item, int version = 0) { return full_box("pitm", version, 0, be(item, version == 0 ? 2 : 4)); }

// Version 2 has a 16-bit id and version 3 a 32-bit one. After the id come a zero protection index,
// the item type and a single zero byte, which is an empty name.
Bytes infe(std::uint64_t item, const char* type, int version = 2) {
    return full_box("infe", version, 0, cat({be(item, version == 2 ? 2 : 4), be(0, 2), type_of(type), {0}}));
}

// Version 0, whose entry count has 16 bits. The count is taken from the list, so it agrees with
// the entries that follow, even when two of them share an id.
Bytes iinf(std::initializer_list<Bytes> entries) {
    return full_box("iinf", 0, 0, cat({be(entries.size(), 2), cat(entries)}));
}

// One item at one extent (4-byte offset and length, no base offset) in iloc version 1.
Bytes iloc(std::uint64_t item, int method, std::uint64_t offset, std::uint64_t length) {
    // The two leading bytes hold four field sizes of 4 bits each: 4 for offsets, 4 for lengths, 0
    // for the base offset and 0 for the extent index. Then come the item count, the id, the
    // construction method, data reference 0 (this same file), the extent count and the extent.
    // Changing a size here means changing the width of its field too.
    return full_box("iloc", 1, 0, cat({{0x44, 0x00}, be(1, 2), be(item, 2), be(std::uint64_t(method), 2), be(0, 2),
                                       be(1, 2), be(offset, 4), be(length, 4)}));
}

// `from` derived from the given items.
Bytes iref(std::uint64_t from, std::initializer_list<std::uint64_t> to) {
    // Ids are 16 bits wide because the iref box is version 0. iref(2, {1}) ends in 00 02 00 01 00
    // 01: from item 2, one reference, to item 1.
    Bytes ids;
    for (auto id : to) ids = cat({ids, be(id, 2)});
    return full_box("iref", 0, 0, box("dimg", cat({be(from, 2), be(to.size(), 2), ids})));
}

// The version and flags come before the two 32-bit sides, so the payload after the box header is
// 12 bytes.
Bytes ispe(std::uint64_t width, std::uint64_t height) { return full_box("ispe", 0, 0, cat({be(width, 4), be(height, 4)})); }

// The item's properties: the given boxes, all associated with it.
Bytes iprp(std::uint64_t item, std::initializer_list<Bytes> properties) {
    // Associations are positions in ipco counted from 1, so two properties give the bytes 01 02.
    // With ipma flags 0 each takes one byte whose top bit marks the property as essential, which
    // leaves room for 127 properties.
    Bytes associations;
    for (std::size_t i = 1; i <= properties.size(); ++i) associations.push_back(std::uint8_t(i));
    return box("iprp", cat({box("ipco", cat(properties)),
                            full_box("ipma", 0, 0, cat({be(1, 4), be(item, 2), be(properties.size(), 1), associations}))}));
}

// The meta box comes straight after ftyp, so these files have no mdat unless one is passed in.
Bytes file(const Bytes& meta_children, const Bytes& after = {}) {
    return cat({kFtyp, full_box("meta", 0, 0, meta_children), after});
}

// A coded picture item with its own size.
Bytes picture(std::uint64_t width, std::uint64_t height) {
    // An hvc1 item takes its canvas from ispe, so this file needs neither an iloc nor any picture
    // data.
    return file(cat({pitm(1), iinf({infe(1, "hvc1")}), iprp(1, {ispe(width, height)})}));
}

// Version 0, a flags byte whose lowest bit selects 32-bit sides, then rows and columns each stored
// less one, so 1, 1 means two by two tiles. The result is 8 bytes, or 12 when wide. A side of
// 70000 needs the wide form, as 16 bits end at 65535.
Bytes grid_data(std::uint64_t width, std::uint64_t height, bool wide = false) {
    return cat({{0, std::uint8_t(wide ? 1 : 0), 1, 1}, be(width, wide ? 4 : 2), be(height, wide ? 4 : 2)});
}

// The eight 0xFF bytes are the fill colour, four values of 16 bits, and put the width at byte 10
// instead of byte 4 as in a grid. The parentheses in Bytes(8, 0xFF) matter: braces would make two
// bytes, 8 and 255.
Bytes overlay_data(std::uint64_t width, std::uint64_t height, bool wide = false) {
    return cat({{0, std::uint8_t(wide ? 1 : 0)}, Bytes(8, 0xFF), be(width, wide ? 4 : 2), be(height, wide ? 4 : 2)});
}

// A derived item whose data sits in idat, with an ispe that understates it.
Bytes derived_in_idat(const char* type, const Bytes& data) {
    // Construction method 1 counts the offset from the start of the idat payload, so 0 is the
    // first byte of the data. A reader that believed the ispe would answer 128x128 and fail the
    // case.
    return file(cat({pitm(1), iinf({infe(1, type)}), iloc(1, 1, 0, data.size()), box("idat", data),
                     iprp(1, {ispe(128, 128)})}));
}

// The same with its data in an mdat before meta, at a file offset (construction method 0).
Bytes derived_in_file(const char* type, const Bytes& data, std::uint64_t length_in_iloc = 0) {
    // The 24 bytes of ftyp plus the 8-byte mdat header put the data at byte 32. With mdat ahead of
    // meta, this offset does not depend on how large meta becomes. A length of 0 in the argument
    // stands for the data's real length; a case passes 5000 to make the extent run past the end of
    // the file.
    const std::uint64_t offset = kFtyp.size() + 8;
    return cat({kFtyp, box("mdat", data),
                full_box("meta", 0, 0,
                         cat({pitm(1), iinf({infe(1, type)}),
                              iloc(1, 0, offset, length_in_iloc ? length_in_iloc : data.size()), iprp(1, {ispe(1, 1)})}))});
}

// Where the file's top-level meta box starts and ends (both 0 when there is none).
std::pair<std::size_t, std::size_t> meta_span(const Bytes& f) {
    // Steps from box to box by their 32-bit sizes. The condition keeps a whole 8-byte header
    // inside the file before any of it is read.
    for (std::size_t pos = 0; pos + 8 <= f.size();) {
        std::size_t size = 0;
        for (std::size_t i = 0; i < 4; ++i) size = size << 8 | f[pos + i];
        // The end comes straight from the size field and is not compared with the file's length,
        // so this is for files whose meta has an ordinary 32-bit size.
        if (std::equal(f.begin() + std::ptrdiff_t(pos) + 4, f.begin() + std::ptrdiff_t(pos) + 8, "meta")) return {pos, pos + size};
        // Covers the special sizes 0 and 1 too; stepping on by 0 would never end.
        if (size < 8) break;
        pos += size;
    }
    return {0, 0};
}

// Both sides of a comparison go through this text, so a failing case prints its sizes, and a
// missing canvas can never equal a real one.
std::string shown(const std::optional<Canvas>& c) {
    return c ? std::to_string(c->width) + "x" + std::to_string(c->height) : "nullopt";
}

std::optional<Canvas> canvas_of(const Bytes& f) { return heif_primary_canvas(std::span<const std::uint8_t>(f)); }

constexpr std::optional<Canvas> kNone = std::nullopt;

}  // namespace

// Each case pairs a file's bytes with the canvas expected from them; the table is built first and
// one loop then runs it.
TEST(HeifCanvas, ReadsThePrimaryImageOfEveryKindOfFile) {
    Bytes real = media_bytes("photo.heic");
    // The cases below cut and overwrite by position without checking bounds, so a missing or tiny
    // sample has to stop the test here.
    ASSERT_GT(real.size(), 1000u);
    Bytes grid = media_bytes("grid_canvas.heic");
    ASSERT_GT(grid.size(), 100u);
    // The second value is the position just after meta, not its length.
    const auto [meta_at, real_meta] = meta_span(real);
    const std::size_t grid_meta = meta_span(grid).second;
    // Without a meta box both positions would be 0, and real_meta - 1 would wrap round to a huge
    // count.
    ASSERT_GT(meta_at, 0u);
    ASSERT_GT(grid_meta, 0u);

    // The count must not exceed the file's size, since nothing here clips it.
    auto prefix = [](const Bytes& f, std::size_t n) { return Bytes(f.begin(), f.begin() + std::ptrdiff_t(n)); };
    // Works on its own copy and keeps the length. Written at meta_at, the four bytes replace the
    // size field of meta: be(7, 4) claims one byte less than the box header itself takes.
    auto with = [](Bytes f, std::size_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), f.begin() + std::ptrdiff_t(at));
        return f;
    };
    // Both sides fit 16 bits, so this is 8 bytes long, the length the hand-written iloc entries
    // below state. An extent of 8 bytes from offset 4 would end at 12 and is refused, while two
    // extents of 4 bytes, from 0 and from 4, join up to the whole grid.
    const Bytes meta_grid = grid_data(16384, 16384);

    struct Case {
        std::string name;
        // Some cases spell out the meta header by hand. A size field of 1 means that the real size
        // follows the type in 8 bytes and counts a 16-byte header; 0 means that the box runs to
        // the end of the file. With UINT64_MAX, adding the size to the box's position, 24, would
        // wrap round to 23 and look as if it were inside the file.
        Bytes bytes;
        // Where several sizes apply, the width and the height are each the largest found: 64x480
        // with 640x48 gives 640x480, and a 4000x3000 picture under an iden of 3000x4000 gives
        // 4000x4000.
        std::optional<Canvas> expected;
    } cases[] = {
        // Real files.
        {"heif-enc's photo (ispe)", real, Canvas{1280, 960}},
        {"heif-enc's two pictures: the first is the primary", media_bytes("multi.heic"), Canvas{1280, 960}},
        {"a small HEIC", media_bytes("small.HEIC"), Canvas{320, 240}},
        {"the grid of one tile: its canvas, not its ispe", grid, Canvas{16384, 16384}},
        {"the grid behind a turned primary image", media_bytes("iden_grid.heic"), Canvas{11776, 11776}},
        {"damaged pictures still have whole boxes", media_bytes("corrupt_tail.heic"), Canvas{1280, 960}},
        // Truncated.
        {"empty", {}, kNone},
        {"a box header cut short", prefix(real, 6), kNone},
        {"only ftyp", prefix(real, meta_at), kNone},
        {"meta cut in its middle", prefix(real, (meta_at + real_meta) / 2), kNone},
        {"meta one byte short", prefix(real, real_meta - 1), kNone},
        {"the grid's meta one byte short", prefix(grid, grid_meta - 1), kNone},
        {"cut in mdat: the boxes that give the size are whole", prefix(real, real_meta + 20), Canvas{1280, 960}},
        // Sizes that point elsewhere.
        {"meta claims more than the file", with(real, meta_at, be(real.size() * 2, 4)), kNone},
        {"a box size below its header", with(real, meta_at, be(7, 4)), kNone},
        {"a 64-bit size past the end", cat({kFtyp, be(1, 4), type_of("meta"), be(UINT64_MAX, 8)}), kNone},
        {"a 64-bit size", cat({kFtyp, be(1, 4), type_of("meta"),
                               be(16 + 4 + cat({pitm(1), iinf({infe(1, "hvc1")}), iprp(1, {ispe(64, 48)})}).size(), 8),
                               be(0, 4), pitm(1), iinf({infe(1, "hvc1")}), iprp(1, {ispe(64, 48)})}),
         Canvas{64, 48}},
        {"size 0: meta runs to the end", cat({kFtyp, be(0, 4), type_of("meta"), be(0, 4), pitm(1), iinf({infe(1, "hvc1")}),
                                              iprp(1, {ispe(64, 48)})}),
         Canvas{64, 48}},
        // Grids and overlays, in idat and in the file.
        {"grid in idat", derived_in_idat("grid", meta_grid), Canvas{16384, 16384}},
        {"grid with 32-bit fields", derived_in_idat("grid", grid_data(70000, 3, true)), Canvas{70000, 3}},
        {"grid at a file offset", derived_in_file("grid", grid_data(9000, 8000)), Canvas{9000, 8000}},
        {"overlay", derived_in_idat("iovl", overlay_data(20000, 10000)), Canvas{20000, 10000}},
        {"overlay with 32-bit fields", derived_in_file("iovl", overlay_data(100000, 2, true)), Canvas{100000, 2}},
        {"grid extent past the end of the file", derived_in_file("grid", grid_data(9000, 8000), 5000), kNone},
        {"grid extent past the end of idat",
         file(cat({pitm(1), iinf({infe(1, "grid")}), iloc(1, 1, 4, 8), box("idat", meta_grid)})), kNone},
        {"grid data too short for its fields", derived_in_idat("grid", Bytes{0, 1, 0, 0, 0, 1}), kNone},
        {"grid of an unknown version", derived_in_idat("grid", cat({{1}, Bytes(meta_grid.begin() + 1, meta_grid.end())})), kNone},
        {"grid without a location", file(cat({pitm(1), iinf({infe(1, "grid")}), iprp(1, {ispe(1, 1)})})), kNone},
        {"grid in idat without idat", file(cat({pitm(1), iinf({infe(1, "grid")}), iloc(1, 1, 0, 8)})), kNone},
        {"grid built from another item's data (method 2)",
         file(cat({pitm(1), iinf({infe(1, "grid")}), iloc(1, 2, 0, 8), box("idat", meta_grid)})), kNone},
        {"a canvas of zero", derived_in_idat("grid", grid_data(0, 100)), kNone},
        // Item boxes in their other versions.
        {"pitm and infe with 32-bit ids",
         file(cat({pitm(70000, 1), iinf({infe(70000, "hvc1", 3)}),
                   box("iprp", cat({box("ipco", ispe(4000, 3000)),
                                    full_box("ipma", 1, 1, cat({be(1, 4), be(70000, 4), be(1, 1), be(0x8001, 2)}))}))})),
         Canvas{4000, 3000}},
        {"iloc version 2 with 8-byte offsets and a base offset",
         file(cat({pitm(1), iinf({infe(1, "grid")}),
                   full_box("iloc", 2, 0, cat({{0x88, 0x40}, be(1, 4), be(1, 4), be(1, 2), be(0, 2), be(2, 4), be(1, 2),
                                               be(0, 8), be(meta_grid.size(), 8)})),
                   box("idat", cat({{9, 9}, meta_grid}))})),
         Canvas{16384, 16384}},
        {"extents with index fields, the data in two pieces",
         file(cat({pitm(1), iinf({infe(1, "grid")}),
                   full_box("iloc", 1, 0, cat({{0x44, 0x04}, be(1, 2), be(1, 2), be(1, 2), be(0, 2), be(2, 2),
                                               be(0, 4), be(0, 4), be(4, 4), be(0, 4), be(4, 4), be(4, 4)})),
                   box("idat", meta_grid)})),
         Canvas{16384, 16384}},
        {"an iloc field size iloc does not allow",
         file(cat({pitm(1), iinf({infe(1, "grid")}),
                   full_box("iloc", 1, 0, cat({{0x34, 0x00}, be(1, 2), be(1, 2), be(1, 2), be(0, 2), be(1, 2), be(0, 3), be(8, 4)})),
                   box("idat", meta_grid)})),
         kNone},
        {"an item in a data reference (another file)",
         file(cat({pitm(1), iinf({infe(1, "grid")}),
                   full_box("iloc", 1, 0, cat({{0x44, 0x00}, be(1, 2), be(1, 2), be(1, 2), be(1, 2), be(1, 2), be(0, 4), be(8, 4)})),
                   box("idat", meta_grid)})),
         kNone},
        // Things missing, doubled or pointing nowhere.
        {"no meta", kFtyp, kNone},
        {"no pitm", file(cat({iinf({infe(1, "hvc1")}), iprp(1, {ispe(64, 48)})})), kNone},
        {"the primary item not in iinf", file(cat({pitm(2), iinf({infe(1, "hvc1")}), iprp(1, {ispe(64, 48)})})), kNone},
        {"the primary item twice in iinf",
         file(cat({pitm(1), iinf({infe(1, "hvc1"), infe(1, "grid")}), iprp(1, {ispe(64, 48)})})), kNone},
        {"two pitm", file(cat({pitm(1), pitm(2), iinf({infe(1, "hvc1"), infe(2, "hvc1")}), iprp(1, {ispe(64, 48)})})), kNone},
        {"the primary item twice in iloc",
         file(cat({pitm(1), iinf({infe(1, "grid")}),
                   full_box("iloc", 1, 0, cat({{0x44, 0x00}, be(2, 2), be(1, 2), be(1, 2), be(0, 2), be(1, 2), be(0, 4), be(8, 4),
                                               be(1, 2), be(1, 2), be(0, 2), be(1, 2), be(0, 4), be(8, 4)})),
                   box("idat", meta_grid)})),
         kNone},
        {"no ispe", file(cat({pitm(1), iinf({infe(1, "hvc1")}), iprp(1, {full_box("pixi", 0, 0, {1, 8})})})), kNone},
        {"ispe cut short", file(cat({pitm(1), iinf({infe(1, "hvc1")}), iprp(1, {full_box("ispe", 0, 0, be(64, 4))})})), kNone},
        {"an association past the properties",
         file(cat({pitm(1), iinf({infe(1, "hvc1")}),
                   box("iprp", cat({box("ipco", ispe(64, 48)), full_box("ipma", 0, 0, cat({be(1, 4), be(1, 2), be(1, 1), be(2, 1)}))}))})),
         kNone},
        {"two sizes: the larger of each",
         file(cat({pitm(1), iinf({infe(1, "hvc1")}), iprp(1, {ispe(64, 480), ispe(640, 48)})})), Canvas{640, 480}},
        {"another item's size is not the primary's",
         file(cat({pitm(1), iinf({infe(1, "hvc1"), infe(2, "hvc1")}), iprp(2, {ispe(64, 48)})})), kNone},
        {"a plain coded picture", picture(6000, 4000), Canvas{6000, 4000}},
        // A primary image turned or cropped ('iden'): what it derives from is decoded whole.
        {"iden over a grid: the grid's canvas, not the small ispe",
         file(cat({pitm(2), iinf({infe(1, "grid"), infe(2, "iden")}), iloc(1, 1, 0, meta_grid.size()), box("idat", meta_grid),
                   iref(2, {1}), iprp(2, {ispe(128, 128)})})),
         Canvas{16384, 16384}},
        {"iden over a picture",
         file(cat({pitm(2), iinf({infe(1, "hvc1"), infe(2, "iden")}), iref(2, {1}),
                   box("iprp", cat({box("ipco", cat({ispe(4000, 3000), ispe(3000, 4000)})),
                                    full_box("ipma", 0, 0, cat({be(2, 4), be(1, 2), be(1, 1), be(1, 1), be(2, 2), be(1, 1), be(2, 1)}))}))})),
         Canvas{4000, 4000}},
        {"iden derived from nothing", file(cat({pitm(1), iinf({infe(1, "iden")}), iprp(1, {ispe(64, 48)})})), kNone},
        {"iden derived from two items",
         file(cat({pitm(3), iinf({infe(1, "hvc1"), infe(2, "hvc1"), infe(3, "iden")}), iref(3, {1, 2}), iprp(1, {ispe(64, 48)})})),
         kNone},
        {"iden derived from itself",
         file(cat({pitm(1), iinf({infe(1, "iden")}), iref(1, {1}), iprp(1, {ispe(64, 48)})})), kNone},
        {"iden over a grid of zero", file(cat({pitm(2), iinf({infe(1, "grid"), infe(2, "iden")}), iloc(1, 1, 0, 8),
                                               box("idat", grid_data(0, 5)), iref(2, {1}), iprp(2, {ispe(128, 128)})})),
         kNone},
    };
    // A case that fails does not stop the ones after it; its name tells which it was.
    for (const auto& c : cases) {
        auto got = canvas_of(c.bytes);
        EXPECT_EQ(shown(got), shown(c.expected)) << c.name;
    }
}

// Every prefix of the boxes and every single-byte change in them: whatever the answer, it
// comes without reading outside the file (the sanitizer build checks that), and a file cut
// before the end of its meta box never has a size.
TEST(HeifCanvas, NoPrefixOrChangedByteLeadsOutsideTheFile) {
    for (const char* name : {"photo.heic", "grid_canvas.heic", "iden_grid.heic"}) {
        Bytes f = media_bytes(name);
        // The loops stop short of this position, because a file cut exactly here has its whole
        // meta box and may rightly have a size.
        const std::size_t end = meta_span(f).second;
        // With an end of 0 both loops would be empty and the test would pass without checking
        // anything.
        ASSERT_GT(end, 0u) << name;
        for (std::size_t n = 0; n < end; ++n) {
            // A new vector of exactly n bytes, not a shorter view of f: a read past the cut then
            // leaves the allocation, where the sanitizer can see it.
            Bytes cut(f.begin(), f.begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(canvas_of(cut)) << name << " cut at " << n;
        }
        // Three values for each byte: all bits clear, all bits set, and the lowest bit flipped.
        // The first two push sizes and counts to their extremes, the third makes them wrong by
        // one.
        for (std::size_t at = 0; at < end; ++at)
            for (std::uint8_t value : {std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(f[at] ^ 0x01)}) {
                // Copied afresh each time so that exactly one position can differ from the real
                // file. The answer is dropped, since some changes leave a readable size and others
                // do not.
                Bytes changed = f;
                changed[at] = value;
                (void)canvas_of(changed);
            }
    }
}
