/*
 * Reads, edits and writes EXIF blocks through libexif, and digs one out of a text chunk. The
 * editing functions share one path: load parses the bytes into a Loaded, the entries are changed
 * in place, and save serialises the result into a string. Entry values are raw bytes in the
 * block's own byte order, so whatever reads or writes one passes that order along. Failure shows
 * as an empty string, an orientation of 0 or, in exif_for_picture, the input handed back.
 */
#include "engine/photo_worker/exif.hpp"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace parvula::photo {

namespace {

struct MemFree {
    void operator()(ExifMem* m) const { exif_mem_unref(m); }
};
struct DataFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Takes entries from the end until the count reaches zero, since each removal shrinks the array
// being walked. A null content is left alone.
void clear(ExifContent* content) {
    while (content && content->count > 0) exif_content_remove_entry(content, content->entries[content->count - 1]);
}

// The library allocates the output buffer, so it is copied into the string and then freed through
// the same allocator the data was made with. Empty when the library produced nothing.
std::string save(ExifData* data, ExifMem* mem) {
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    std::string out;
    if (bytes && size > 0) out.assign(reinterpret_cast<const char*>(bytes), size);
    if (bytes) exif_mem_free(mem, bytes);
    return out;
}

// An EXIF block as the library holds it, read as written.
struct Loaded {
    // Declared before data on purpose: members are destroyed in reverse order, so the data goes
    // while its allocator is still held.
    std::unique_ptr<ExifMem, MemFree> mem;
    std::unique_ptr<ExifData, DataFree> data;
};

std::optional<Loaded> load(std::span<const std::uint8_t> exif) {
    // The upper bound also keeps the block's size, header included, well within the unsigned int
    // the library takes below.
    if (exif.empty() || exif.size() > 64u * 1024 * 1024) return std::nullopt;
    Loaded l{std::unique_ptr<ExifMem, MemFree>(exif_mem_new_default()), nullptr};
    if (!l.mem) return std::nullopt;
    l.data.reset(exif_data_new_mem(l.mem.get()));
    if (!l.data) return std::nullopt;
    // As written, not "fixed": the library would otherwise add tags the camera never wrote.
    exif_data_unset_option(l.data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(l.data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(l.data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    // The library looks for the "Exif\0\0" header itself, and wants one.
    std::vector<unsigned char> block;
    static constexpr unsigned char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    // The size test comes first so that memcmp never reads past a block shorter than the header.
    if (exif.size() < sizeof kHeader || std::memcmp(exif.data(), kHeader, sizeof kHeader) != 0)
        block.assign(kHeader, kHeader + sizeof kHeader);
    block.insert(block.end(), exif.begin(), exif.end());
    // This call reports no error: bytes that make no sense leave a Loaded with few or no entries,
    // not nullopt. Callers have to look at what is there.
    exif_data_load_data(l.data.get(), block.data(), static_cast<unsigned int>(block.size()));
    return l;
}

// In bytes. A value of exactly 1024 stays; only longer ones are dropped when the block is too big.
constexpr unsigned int kLongValue = 1024;

// Roughly what the block takes once written: each entry's value and its 12-byte record.
std::size_t total_size(ExifData* data) {
    std::size_t total = 0;
    for (auto* content : data->ifd) {
        for (unsigned int i = 0; content && i < content->count; ++i) total += content->entries[i]->size + 12;
    }
    return total;
}

}  // namespace

// The steps depend on their order: removals come first, then the test for anything left, then the
// added colour space, and the size check last so that it counts what will really be written.
std::string kept_exif(std::span<const std::uint8_t> exif, bool profiled, bool keep_location) {
    auto loaded = load(exif);
    if (!loaded) return {};
    ExifMem* mem = loaded->mem.get();
    ExifData* data = loaded->data.get();

    if (!keep_location) {
        clear(data->ifd[EXIF_IFD_GPS]);
        // Wherever a maker put it: the tag belongs in the Exif IFD, but not every camera agrees.
        for (auto* content : data->ifd)
            while (ExifEntry* note = content ? exif_content_get_entry(content, EXIF_TAG_MAKER_NOTE) : nullptr)
                exif_content_remove_entry(content, note);
    }
    clear(data->ifd[EXIF_IFD_1]);
    // The thumbnail's bytes hang off the data itself, apart from the entries of IFD 1 that
    // describe it, so both must go. The pointer is nulled because releasing the data would
    // otherwise free them a second time.
    if (data->data) {
        exif_mem_free(mem, data->data);
        data->data = nullptr;
        data->size = 0;
    }
    if (ExifEntry* o = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        o && o->format == EXIF_FORMAT_SHORT && o->components == 1 && o->data)
        exif_set_short(o->data, exif_data_get_byte_order(data), 1);

    bool any = false;
    for (auto* content : data->ifd) any = any || (content && content->count > 0);
    // Tested before the colour space is added, or a block with nothing left would come back
    // holding that one tag instead of empty.
    if (!any) return {};
    if (!exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_COLOR_SPACE)) {
        ExifEntry* space = exif_entry_new_mem(mem);
        if (space) {
            // Added before it is initialised: the library fills in an entry's default value only
            // once the entry belongs to a content.
            exif_content_add_entry(data->ifd[EXIF_IFD_EXIF], space);
            exif_entry_initialize(space, EXIF_TAG_COLOR_SPACE);
            if (space->data) exif_set_short(space->data, exif_data_get_byte_order(data), profiled ? 0xffff : 1);
            exif_entry_unref(space);
        }
    }

    // Too big for a JPEG: long values go first (maker notes are the usual ones), then the
    // whole block if that is not enough.
    if (total_size(data) > kMaxJpegExif) {
        for (auto* content : data->ifd) {
            // Counts down from count - 1, so a removal shifts only entries already examined and
            // none is skipped.
            for (unsigned int i = content ? content->count : 0; i-- > 0;)
                if (content->entries[i]->size > kLongValue) exif_content_remove_entry(content, content->entries[i]);
        }
    }
    std::string out = save(data, mem);
    if (out.size() > kMaxJpegExif + 6) return {};
    return out;
}

namespace {

// The entry `tag` of `content`, made (with the library's default format) when missing.
ExifEntry* entry_in(ExifMem* mem, ExifContent* content, ExifTag tag) {
    if (ExifEntry* e = exif_content_get_entry(content, tag)) return e;
    ExifEntry* e = exif_entry_new_mem(mem);
    if (!e) return nullptr;
    exif_content_add_entry(content, e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);  // the content holds it now
    // Looked up again instead of returning e: after the unref above, the entry lives only if the
    // content really took it. Null tells the caller that it did not.
    return exif_content_get_entry(content, tag);
}

// Writes only into a single short or long that can hold the value; anything else stays as it was,
// because the entry's buffer is sized for its own format.
void set_count(ExifEntry* e, ExifByteOrder order, std::uint32_t value) {
    if (!e || !e->data || e->components != 1) return;
    if (e->format == EXIF_FORMAT_SHORT && value <= 0xffff) exif_set_short(e->data, order, static_cast<ExifShort>(value));
    else if (e->format == EXIF_FORMAT_LONG) exif_set_long(e->data, order, value);
}

void set_rational(ExifEntry* e, ExifByteOrder order, double value) {
    if (!e || !e->data || e->components != 1 || e->format != EXIF_FORMAT_RATIONAL) return;
    // Kept in hundredths, rounded to nearest: 11.811 pixels per millimetre is 299.9994 per inch,
    // which becomes 29999.94 + 0.5, cut to 30000, so 30000/100.
    exif_set_rational(e->data, order, ExifRational{static_cast<ExifLong>(value * 100 + 0.5), 100});
}

}  // namespace

std::string exif_for_picture(const std::string& exif, int width, int height, double xres, double yres) {
    auto loaded = load({reinterpret_cast<const std::uint8_t*>(exif.data()), exif.size()});
    if (!loaded || width <= 0 || height <= 0) return exif;
    ExifMem* mem = loaded->mem.get();
    ExifData* data = loaded->data.get();
    const ExifByteOrder order = exif_data_get_byte_order(data);
    // A side that a short cannot hold needs a long: such an entry is made anew (the library
    // makes these two as longs).
    ExifContent* pixels = data->ifd[EXIF_IFD_EXIF];
    for (auto [tag, value] : {std::pair{EXIF_TAG_PIXEL_X_DIMENSION, width}, {EXIF_TAG_PIXEL_Y_DIMENSION, height}}) {
        // With a width of 70000, a short entry is removed here and entry_in makes a new one;
        // set_count would otherwise leave the old width standing.
        if (ExifEntry* e = exif_content_get_entry(pixels, tag); e && e->format == EXIF_FORMAT_SHORT && value > 0xffff)
            exif_content_remove_entry(pixels, e);
        set_count(entry_in(mem, pixels, tag), order, static_cast<std::uint32_t>(value));
    }
    // Both resolutions must be positive, otherwise all three resolution tags keep what they had.
    if (xres > 0 && yres > 0) {
        set_rational(entry_in(mem, data->ifd[EXIF_IFD_0], EXIF_TAG_X_RESOLUTION), order, xres * 25.4);
        set_rational(entry_in(mem, data->ifd[EXIF_IFD_0], EXIF_TAG_Y_RESOLUTION), order, yres * 25.4);
        if (ExifEntry* unit = entry_in(mem, data->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT); unit && unit->data &&
            unit->format == EXIF_FORMAT_SHORT)
            exif_set_short(unit->data, order, 2);  // inches
    }
    std::string out = save(data, mem);
    return out.empty() || out.size() > kMaxJpegExif + 6 ? exif : out;
}

std::string colour_space_exif(bool profiled) {
    std::unique_ptr<ExifMem, MemFree> mem(exif_mem_new_default());
    if (!mem) return {};
    std::unique_ptr<ExifData, DataFree> data(exif_data_new_mem(mem.get()));
    if (!data) return {};
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Set before any value is written, and the same order is given to exif_set_short below, so the
    // stored bytes agree with the order the block declares.
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    ExifEntry* space = exif_entry_new_mem(mem.get());
    if (!space) return {};
    exif_content_add_entry(data->ifd[EXIF_IFD_EXIF], space);
    exif_entry_initialize(space, EXIF_TAG_COLOR_SPACE);
    if (space->data) exif_set_short(space->data, EXIF_BYTE_ORDER_INTEL, profiled ? 0xffff : 1);
    exif_entry_unref(space);
    return save(data.get(), mem.get());
}

std::string exif_from_raw_profile(std::string_view text) {
    // "\nexif\n     442\n4578..." : skip the name line, read the length, then the digits.
    std::size_t at = text.find_first_not_of('\n');
    at = at == std::string_view::npos ? at : text.find('\n', at);
    if (at == std::string_view::npos) return {};
    std::size_t length = 0, digits = 0;
    // Blanks are skipped wherever they stand; the first other character, normally the newline
    // after the length, ends the number.
    for (++at; at < text.size() && (text[at] == ' ' || (text[at] >= '0' && text[at] <= '9')); ++at) {
        if (text[at] == ' ') continue;
        // Nine digits at most, leading zeros included, so the length cannot overflow.
        if (++digits > 9) return {};
        length = length * 10 + static_cast<std::size_t>(text[at] - '0');
    }
    // Each byte takes two digits, so a length above half the text cannot be met. Refusing it here
    // also bounds the reserve below by the size of the input: 442 bytes need at least 884
    // characters.
    if (digits == 0 || length == 0 || length > text.size() / 2) return {};
    std::string out;
    out.reserve(length);
    // The first digit of a pair waits here, and -1 means none is waiting. For "45", 4 is held,
    // then 4 * 16 + 5 gives byte 69, the 'E' of "Exif". A line break may fall between the two.
    int high = -1;
    for (; at < text.size() && out.size() < length; ++at) {
        const char c = text[at];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) {
            if (c == '\n' || c == ' ' || c == '\r') continue;
            return {};
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    // Text that runs out early gives nothing rather than a partial block; whatever follows the
    // last byte needed is not looked at.
    return out.size() == length ? out : std::string();
}

int exif_orientation(std::span<const std::uint8_t> exif) {
    auto loaded = load(exif);
    if (!loaded) return 0;
    ExifData* data = loaded->data.get();
    ExifEntry* o = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The format and count are checked before the read, which takes two bytes on trust.
    if (!o || o->format != EXIF_FORMAT_SHORT || o->components != 1 || !o->data) return 0;
    const int value = exif_get_short(o->data, exif_data_get_byte_order(data));
    return value >= 1 && value <= 8 ? value : 0;
}

}  // namespace parvula::photo
