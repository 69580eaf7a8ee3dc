#include "engine/photo_worker/clean_copy/png.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "engine/photo_worker/clean_copy/iptc.hpp"
#include "engine/photo_worker/clean_copy/location_text.hpp"
#include "engine/photo_worker/clean_copy/tiff.hpp"
#include "engine/photo_worker/clean_copy/xmp.hpp"

namespace parvula::photo::cleaning {

namespace {

void put_png_crc(Area chunk_type_and_data, Area crc_field) {
    crc_field.put_be32(0, std::uint32_t(crc32_z(0, chunk_type_and_data.data(), chunk_type_and_data.size())));
}

// A "Raw profile type ..." text (a name line, a length line, then the block in hexadecimal,
// as some programs keep EXIF, IPTC or XMP in a PNG): decoded, cleaned, and written back
// digit for digit.
void clean_hex_profile(Area text, std::string_view kind, Findings& f) {
    const std::string_view t = text.text();
    std::size_t at = t.find_first_not_of('\n');
    at = at == std::string_view::npos ? at : t.find('\n', at);                 // past the name line
    at = at == std::string_view::npos ? at : t.find_first_not_of(" \n", at);   // the length
    at = at == std::string_view::npos ? at : t.find('\n', at);                 // past it
    if (at == std::string_view::npos) return;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::vector<std::size_t> digits;
    for (std::size_t i = at; i < t.size(); ++i) {
        if (nibble(t[i]) >= 0) digits.push_back(i);
        else if (!space(t[i])) break;
    }
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(nibble(t[digits[2 * i]]) << 4 | nibble(t[digits[2 * i + 1]]));
    Window block;
    MemorySource source(bytes);
    if (!block.add(source, 0, bytes.size())) return;
    Area b(block);
    if (kind == "exif" || kind == "APP1") {
        clean_exif_block(b, f);
    } else if (kind == "xmp") {
        blank_xmp(b);
    } else if (kind == "iptc" || kind == "8bim") {
        if (b.starts_with("8BIM")) clean_resources(b, f);
        else clean_iim(b);
    } else {
        refuse_if_signs(f, b, "A PNG text profile");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t v = block.bytes()[i];
        if (v == bytes[i]) continue;
        const std::uint8_t pair[2] = {std::uint8_t(kHex[v >> 4]), std::uint8_t(kHex[v & 15])};
        text.put(digits[2 * i], {pair, 1});
        text.put(digits[2 * i + 1], {pair + 1, 1});
    }
}

// The text of a zTXt or a compressed iTXt, inflated; nothing when it cannot be (damaged, or
// larger than any text a photo carries).
std::optional<std::string> inflated(std::string_view compressed) {
    constexpr std::size_t kMaxText = 16 << 20;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = uInt(std::min<std::size_t>(compressed.size(), UINT32_MAX));
    int status = Z_OK;
    while (status == Z_OK && out.size() < kMaxText) {
        const std::size_t at = out.size();
        out.resize(std::min(kMaxText, at + (64 << 10)));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        z.avail_out = uInt(out.size() - at);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// A text chunk that says where: a keyword such as "GPS" or "Location", or a text with a sign
// of a location or a position in numbers.
bool png_text_says_where(std::string_view keyword, std::string_view text) {
    static constexpr std::string_view kWords[] = {"gps",  "location", "latitude", "longitude", "coordinate",
                                                  "city", "country",  "place",    "address"};
    for (auto word : kWords)
        if (contains(keyword, word)) return true;
    return sign_in(text).has_value() || text_says_where(text);
}

}  // namespace

void clean_png(Window& w, Findings& f) {
    Area all(w);
    const std::size_t n = all.size();
    std::size_t pos = 8;
    while (pos + 12 <= n) {
        const std::size_t length = be32(all.data() + pos);
        if (length > n - pos - 12) break;
        const std::string_view type = all.text().substr(pos + 4, 4);
        Area typed = all.sub(pos + 4, 4 + length);
        Area data = all.sub(pos + 8, length);
        Area crc = all.sub(pos + 8 + length, 4);
        const bool edited = type == "eXIf" || type == "tEXt" || type == "zTXt" || type == "iTXt";
        std::vector<std::uint8_t> before;
        if (edited) before.assign(typed.data(), typed.data() + typed.size());
        // Out of reach in place (compressed), or a whole text that says where: a private
        // chunk of zeros instead, which readers pass over.
        auto make_private = [&] {
            data.fill(0, data.size(), 0);
            static constexpr std::uint8_t kPrivate[4] = {'p', 'r', 'V', 't'};
            all.put(pos + 4, kPrivate);
        };
        if (type == "eXIf") {
            clean_exif_block(data, f);
        } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const std::string_view text = data.text();
            const auto zero = text.find('\0');
            const std::string_view keyword = text.substr(0, zero);
            if (type == "tEXt" && keyword.starts_with("Raw profile type ") && zero != std::string_view::npos) {
                clean_hex_profile(data.from(zero + 1), keyword.substr(17), f);
            } else if (type == "tEXt" && keyword == "XML:com.adobe.xmp" && zero != std::string_view::npos) {
                blank_xmp(data.from(zero + 1));
            } else if (keyword.starts_with("Raw profile type ") || (type == "zTXt" && keyword == "XML:com.adobe.xmp")) {
                // Compressed copies of EXIF, IPTC or XMP, of what the file keeps elsewhere.
                make_private();
            } else if (zero == std::string_view::npos) {
                if (png_text_says_where(keyword, "")) make_private();
            } else if (type == "tEXt") {
                if (png_text_says_where(keyword, text.substr(zero + 1))) make_private();
            } else if (type == "zTXt") {
                // keyword\0, compression method, compressed text
                const auto value = zero + 2 <= text.size() ? inflated(text.substr(zero + 2)) : std::nullopt;
                if (!value || png_text_says_where(keyword, *value)) make_private();
            } else {
                // iTXt: keyword\0, compression flag and method, language\0, translated keyword\0, text
                std::size_t at = zero + 1;
                const bool compressed = at < text.size() && text[at] != 0;
                at += 2;
                std::size_t translated = text.size();
                for (int k = 0; k < 2 && at <= text.size(); ++k) {
                    if (k == 1) translated = at;
                    auto z = text.find('\0', at);
                    at = z == std::string_view::npos ? text.size() + 1 : z + 1;
                }
                if (at > text.size()) {
                    if (png_text_says_where(keyword, text.substr(std::min(zero + 1, text.size())))) make_private();
                } else if (keyword == "XML:com.adobe.xmp") {
                    if (compressed) make_private();
                    else blank_xmp(data.from(at));
                } else {
                    const auto value = compressed ? inflated(text.substr(at)) : std::optional<std::string>(std::string(text.substr(at)));
                    if (!value || png_text_says_where(keyword, std::string(text.substr(translated, at - translated)) + "\n" + *value))
                        make_private();
                }
            }
        }
        if (edited && !std::equal(before.begin(), before.end(), typed.data())) put_png_crc(typed, crc);
        pos += 12 + length;
    }
    if (pos < n) refuse_if_signs(f, all.from(pos), "The end of a PNG");
}

}  // namespace parvula::photo::cleaning
