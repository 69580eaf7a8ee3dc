#include "engine/photo_worker/clean_copy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include <zlib.h>

#include "engine/photo_worker/isobmff.hpp"

// Every read is bounds checked, and every loop consumes input or has a fixed bound: a hostile
// file can only make a part unreadable, which then counts against it if it shows a sign of a
// location.

namespace parvula::photo {

bool MemorySource::read(std::uint64_t at, std::span<std::uint8_t> out) const {
    if (at > bytes_.size() || out.size() > bytes_.size() - at) return false;
    std::copy_n(bytes_.begin() + std::ptrdiff_t(at), out.size(), out.begin());
    return true;
}

std::vector<std::uint8_t> apply_patches(std::span<const std::uint8_t> bytes, const std::vector<Patch>& patches) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    for (const auto& p : patches)
        if (p.at <= out.size() && p.bytes.size() <= out.size() - p.at)
            std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + std::ptrdiff_t(p.at));
    return out;
}

namespace {

using isobmff::fourcc;

// A photo is read whole; anything larger than this is not a photo a run copies.
constexpr std::uint64_t kMaxWholeFile = 1ull << 30;
// One metadata box of a film ('moov', 'meta', 'uuid') or one metadata item of a HEIC.
constexpr std::uint64_t kMaxMetadataBox = 256ull << 20;

// Bytes of the file held in memory to be edited: one or more ranges of the file laid end to
// end. What changes is remembered, to become patches.
class Window {
public:
    struct Piece {
        std::uint64_t file_at;
        std::size_t at, length;
    };

    bool add(const ByteSource& file, std::uint64_t at, std::uint64_t length) {
        if (length > kMaxWholeFile - std::min<std::uint64_t>(data_.size(), kMaxWholeFile)) return false;
        if (at > file.size() || length > file.size() - at) return false;
        const std::size_t start = data_.size();
        data_.resize(start + std::size_t(length));
        if (!file.read(at, {data_.data() + start, std::size_t(length)})) {
            data_.resize(start);
            return false;
        }
        pieces_.push_back({at, start, std::size_t(length)});
        return true;
    }

    std::span<std::uint8_t> bytes() { return data_; }
    std::size_t size() const { return data_.size(); }
    bool edited() const { return !changes_.empty(); }
    void changed(std::size_t at, std::size_t length) {
        if (length > 0) changes_.emplace_back(at, at + length);
    }

    void emit(std::vector<Patch>& out) {
        std::sort(changes_.begin(), changes_.end());
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (auto c : changes_) {
            if (!merged.empty() && c.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, c.second);
            else
                merged.push_back(c);
        }
        for (auto [from, to] : merged) {
            for (const auto& p : pieces_) {
                const std::size_t a = std::max(from, p.at), b = std::min(to, p.at + p.length);
                if (a >= b) continue;
                out.push_back({p.file_at + (a - p.at), {data_.begin() + std::ptrdiff_t(a), data_.begin() + std::ptrdiff_t(b)}});
            }
        }
    }

private:
    std::vector<std::uint8_t> data_;
    std::vector<Piece> pieces_;
    std::vector<std::pair<std::size_t, std::size_t>> changes_;
};

// A part of a window, edited through the window so that every change is remembered.
class Area {
public:
    Area(Window& w, std::size_t at, std::size_t size) : w_(&w), at_(at), size_(size) {}
    explicit Area(Window& w) : Area(w, 0, w.size()) {}

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return w_->bytes().data() + at_; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size_}; }
    Area sub(std::size_t at, std::size_t size) const {
        at = std::min(at, size_);
        return Area(*w_, at_ + at, std::min(size, size_ - at));
    }
    Area from(std::size_t at) const { return sub(at, size_); }
    bool starts_with(std::string_view s) const { return text().substr(0, s.size()) == s; }

    void fill(std::size_t at, std::size_t length, std::uint8_t value) {
        if (at >= size_) return;
        length = std::min(length, size_ - at);
        std::uint8_t* p = w_->bytes().data() + at_ + at;
        if (std::all_of(p, p + length, [&](std::uint8_t b) { return b == value; })) return;
        std::fill_n(p, length, value);
        w_->changed(at_ + at, length);
    }
    void put(std::size_t at, std::span<const std::uint8_t> bytes) {
        if (at >= size_) return;
        const std::size_t length = std::min(bytes.size(), size_ - at);
        std::uint8_t* p = w_->bytes().data() + at_ + at;
        if (std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(length), p)) return;
        std::copy_n(bytes.begin(), length, p);
        w_->changed(at_ + at, length);
    }
    void put_be32(std::size_t at, std::uint32_t v) {
        const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
        put(at, b);
    }

private:
    Window* w_;
    std::size_t at_, size_;
};

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// What cleaning found that it could not clean.
struct Findings {
    bool removable = true;
    std::string why;
    void refuse(std::string reason) {
        if (!removable) return;
        removable = false;
        why = std::move(reason);
    }
};

// ------------------------------------------------------------------ signs of a location

// Texts that only a location (or metadata that may hold one) leaves in a file; compared
// without regard to case. Long enough not to turn up by chance in compressed data. A TIFF
// header with its first directory where EXIF puts it is an EXIF block without its name.
constexpr std::string_view kSigns[] = {"location", "gpslatitude", "gpslongitude", "gpscoordinates", "iso6709",
                                       "photoshop:city", std::string_view("exif\0\0", 6),
                                       std::string_view("8bim\x04\x04", 6), std::string_view("ii*\0\x08\0\0\0", 8),
                                       std::string_view("mm\0*\0\0\0\x08", 8)};
// Overlap of the pieces a file is searched in: more than the longest sign or coordinates.
constexpr std::size_t kLongestSign = 64;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// ------------------------------------------------------------------ coordinates written out

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads forms of a position from a place in a text; every step consumes or fails.
class CoordinateScan {
public:
    CoordinateScan(std::string_view t, std::size_t at) : t_(t), i_(at) {}

    struct Number {
        double value = 0;
        std::size_t digits = 0;  // before the point
        int decimals = 0;
        bool whole = true;  // no fraction, or one of zeros
    };

    bool eat(std::string_view s) {
        if (t_.substr(std::min(i_, t_.size())).substr(0, s.size()) != s) return false;
        i_ += s.size();
        return true;
    }
    bool eat_any(std::initializer_list<std::string_view> marks) {
        for (auto m : marks)
            if (eat(m)) return true;
        return false;
    }
    void spaces() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    }
    // N, S, E or W standing alone (not the start of a word).
    bool hemisphere() {
        if (i_ >= t_.size()) return false;
        const char c = t_[i_];
        if (c != 'N' && c != 'S' && c != 'E' && c != 'W' && c != 'n' && c != 's' && c != 'e' && c != 'w') return false;
        if (i_ + 1 < t_.size() && letter(t_[i_ + 1])) return false;
        ++i_;
        return true;
    }
    // A signed decimal of 1 to `most` integer digits; `fraction`: whether a fraction must follow.
    std::optional<Number> number(std::size_t most, bool fraction) {
        Number n;
        bool negative = false;
        if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) negative = t_[i_++] == '-';
        std::size_t count = 0;
        while (i_ < t_.size() && digit(t_[i_])) {
            if (++count > most) return std::nullopt;
            n.value = n.value * 10 + (t_[i_++] - '0');
        }
        if (count == 0) return std::nullopt;
        n.digits = count;
        if (i_ + 1 < t_.size() && t_[i_] == '.' && digit(t_[i_ + 1])) {
            ++i_;
            double scale = 0.1;
            while (i_ < t_.size() && digit(t_[i_])) {
                if (t_[i_] != '0') n.whole = false;
                if (n.decimals < 15) n.value += (t_[i_] - '0') * scale;
                scale /= 10;
                ++n.decimals;
                ++i_;
            }
        } else if (fraction) {
            return std::nullopt;
        }
        if (negative) n.value = -n.value;
        return n;
    }
    bool at_sign() const { return i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-'); }
    // Marks in UTF-8 only: a single byte would turn up in binary data far too often (Latin-1
    // text is converted first, see text_says_where).
    bool degree_mark() { return eat_any({"\xC2\xB0", "\xC2\xBA", "deg"}); }
    bool minute_mark() { return eat_any({"'", "\xE2\x80\xB2", "\xE2\x80\x99"}); }
    bool second_mark() { return eat_any({"\"", "''", "\xE2\x80\xB3", "\xE2\x80\x9D"}); }

private:
    std::string_view t_;
    std::size_t i_;
};

// Two decimal numbers that make a latitude and a longitude, each with several decimals:
// "48.8584, 2.2945", "GPS (2.2945, 48.8584, 19)", "48.8584 N 2.2945 E", "+48.8584+002.2945".
bool decimal_pair_at(std::string_view t, std::size_t at) {
    CoordinateScan s(t, at);
    const auto a = s.number(3, true);
    if (!a || a->decimals < 3) return false;
    s.degree_mark();
    s.spaces();
    s.hemisphere();
    s.spaces();
    s.eat_any({",", ";", "/"});
    s.spaces();
    s.hemisphere();
    s.spaces();
    const auto b = s.number(3, true);
    if (!b || b->decimals < 3 || (a->whole && b->whole)) return false;
    const double x = std::abs(a->value), y = std::abs(b->value);
    return (x <= 90 && y <= 180) || (x <= 180 && y <= 90);
}

// Degrees and minutes: 48°51'29"N, 48° 51.48', 48 deg 51' 29.00" N; or decimal degrees with
// a hemisphere, 48.8584° N. Each long enough not to turn up by chance in binary data.
bool degrees_at(std::string_view t, std::size_t at) {
    CoordinateScan s(t, at);
    const auto d = s.number(3, false);
    if (!d || std::abs(d->value) > 180) return false;
    s.spaces();
    if (!s.degree_mark()) return false;
    s.spaces();
    if (d->decimals >= 2 && s.hemisphere()) return true;
    const auto m = s.number(2, false);
    if (!m || m->value >= 60) return false;
    s.spaces();
    if (!s.minute_mark()) return false;
    if (m->decimals >= 2) return true;
    s.spaces();
    if (s.hemisphere()) return true;
    const auto sec = s.number(2, false);
    if (!sec || sec->value >= 60) return false;
    s.spaces();
    return s.second_mark();
}

// XMP's own form of a GPS coordinate, degrees, then minutes and a hemisphere: "48,51.48N",
// "48,51,29N".
bool xmp_coordinate_at(std::string_view t, std::size_t at) {
    CoordinateScan s(t, at);
    const auto d = s.number(3, false);
    if (!d || d->decimals > 0 || !s.eat(",")) return false;
    const auto m = s.number(2, false);
    if (!m || m->value >= 60) return false;
    if (m->decimals > 0) return m->decimals >= (m->digits == 2 ? 2 : 4) && s.hemisphere();
    if (m->digits != 2 || !s.eat(",")) return false;
    const auto sec = s.number(2, false);
    return sec && sec->digits == 2 && sec->value < 60 && s.hemisphere();
}

// ISO 6709 as films keep it, in degrees and minutes as well: "+4851.48+00217.67+035/".
bool iso6709_at(std::string_view t, std::size_t at) {
    if (at >= t.size() || (t[at] != '+' && t[at] != '-')) return false;
    CoordinateScan s(t, at);
    const auto a = s.number(6, false);
    if (!a || a->digits < 2 || !s.at_sign()) return false;
    const auto b = s.number(7, false);
    if (!b || b->digits < 3) return false;
    if (s.at_sign()) s.number(6, false);  // an altitude
    return s.eat("/");
}

// Whether a text gives a position in any of the forms above.
bool coordinates_in(std::string_view t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (!digit(c) && c != '+' && c != '-') continue;
        // Where a number starts, not inside one.
        if (i > 0 && (digit(t[i - 1]) || t[i - 1] == '.')) continue;
        // Every form goes on from its first digits with one of these: most numbers in
        // binary data are passed over here.
        std::size_t k = i + (digit(c) ? 0 : 1);
        const std::size_t digits_from = k;
        while (k < t.size() && digit(t[k]) && k - digits_from < 8) ++k;
        if (k == digits_from || k >= t.size()) continue;
        const char after = t[k];
        if (after != '.' && after != ',' && after != ' ' && after != '\t' && after != '\xC2' && after != 'd' &&
            after != '+' && after != '-')
            continue;
        if (decimal_pair_at(t, i) || degrees_at(t, i) || xmp_coordinate_at(t, i) || iso6709_at(t, i)) return true;
    }
    return false;
}

// The same in a text that may be Latin-1 (PNG's tEXt, EXIF's ASCII as some cameras write
// it), where a degree sign is one byte.
bool text_says_where(std::string_view t) {
    if (coordinates_in(t)) return true;
    if (std::none_of(t.begin(), t.end(), [](char c) { return std::uint8_t(c) >= 0x80; })) return false;
    std::string utf8;
    for (char c : t) {
        const auto b = std::uint8_t(c);
        if (b < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(char(0xC0 | b >> 6));
            utf8.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return coordinates_in(utf8);
}

std::optional<std::string_view> sign_in(std::string_view text) {
    // Most bytes start no sign: only those that do are looked at further.
    static const auto starts = [] {
        std::array<bool, 256> table{};
        for (auto s : kSigns) {
            table[std::uint8_t(s[0])] = true;
            if (s[0] >= 'a' && s[0] <= 'z') table[std::uint8_t(s[0] - 'a' + 'A')] = true;
        }
        return table;
    }();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts[std::uint8_t(text[i])]) continue;
        for (auto s : kSigns) {
            if (text.size() - i < s.size()) continue;
            std::size_t k = 0;
            while (k < s.size() && lower(text[i + k]) == s[k]) ++k;
            if (k == s.size()) return s;
        }
    }
    if (coordinates_in(text)) return "coordinates";
    return std::nullopt;
}

// A sign anywhere in `length` bytes of the file from `at` (to its end by default), read a
// piece at a time.
std::optional<std::string_view> sign_in_file(const ByteSource& file, std::uint64_t at,
                                             std::uint64_t length_wanted = UINT64_MAX) {
    constexpr std::size_t kPiece = 1 << 20;
    std::vector<std::uint8_t> buffer;
    const std::uint64_t end = at > file.size() ? at : at + std::min(length_wanted, file.size() - at);
    while (at < end) {
        const std::uint64_t length = std::min<std::uint64_t>(kPiece + kLongestSign, end - at);
        buffer.resize(std::size_t(length));
        if (!file.read(at, buffer)) return "unreadable";
        if (auto s = sign_in({reinterpret_cast<const char*>(buffer.data()), buffer.size()})) return s;
        if (length <= kLongestSign) break;
        at += length - kLongestSign;
    }
    return std::nullopt;
}

void refuse_if_signs(Findings& f, const Area& rest, std::string_view what) {
    if (sign_in(rest.text())) f.refuse(std::string(what) + " could not be read and may hold a location");
}

// ------------------------------------------------------------------ XMP

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool contains(std::string_view text, std::string_view word) {
    std::string low(text.size(), '\0');
    std::transform(text.begin(), text.end(), low.begin(), lower);
    return low.find(word) != std::string::npos;
}

// Properties that say where: exif:GPS*, photoshop:City/State/Country, Iptc4xmpCore:Location
// and CountryCode, Iptc4xmpExt:LocationCreated/LocationShown (and the parts of a location
// given alone), xmpDM:shotLocation, and any other schema's latitude and longitude.
bool location_property(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    const std::string_view name = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    std::string low(name.size(), '\0');
    std::transform(name.begin(), name.end(), low.begin(), lower);
    if (low.starts_with("gps") || contains(low, "location") || contains(low, "latitude") || contains(low, "longitude"))
        return true;
    static constexpr std::string_view kPlaces[] = {"city",        "state",         "country",     "countrycode",
                                                   "countryname", "provincestate", "sublocation", "worldregion"};
    return std::find(std::begin(kPlaces), std::end(kPlaces), low) != std::end(kPlaces);
}

// XML text with its character references and the five named entities replaced, so that a
// position cannot hide behind "&#44;" or "&#176;" (UTF-8 out).
std::string unescape_xml(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '&') {
            out.push_back(t[i]);
            continue;
        }
        const auto semi = t.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12) {
            out.push_back(t[i]);
            continue;
        }
        const std::string_view name = t.substr(i + 1, semi - i - 1);
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (auto [n, c] : kNamed)
            if (name == n) {
                out.push_back(c);
                done = true;
            }
        if (!done && name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            std::uint32_t code = 0;
            bool ok = name.size() > (hex ? 2u : 1u);
            for (char c : name.substr(hex ? 2 : 1)) {
                const int v = digit(c) ? c - '0' : hex && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
                if (v < 0 || code > 0x10FFFF) {
                    ok = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + std::uint32_t(v);
            }
            if (ok && code <= 0x10FFFF) {
                if (code < 0x80) {
                    out.push_back(char(code));
                } else if (code < 0x800) {
                    out.push_back(char(0xC0 | code >> 6));
                    out.push_back(char(0x80 | (code & 0x3F)));
                } else if (code < 0x10000) {
                    out.push_back(char(0xE0 | code >> 12));
                    out.push_back(char(0x80 | (code >> 6 & 0x3F)));
                    out.push_back(char(0x80 | (code & 0x3F)));
                } else {
                    out.push_back(char(0xF0 | code >> 18));
                    out.push_back(char(0x80 | (code >> 12 & 0x3F)));
                    out.push_back(char(0x80 | (code >> 6 & 0x3F)));
                    out.push_back(char(0x80 | (code & 0x3F)));
                }
                done = true;
            }
        }
        if (!done) {
            out.push_back(t[i]);
            continue;
        }
        i = semi;
    }
    return out;
}

// Whether an XML value gives a position, written out in any form.
bool xml_says_where(std::string_view raw) { return coordinates_in(unescape_xml(raw)); }

// Blanks, with spaces, every location property of an XMP packet: whole attributes
// (name="value") and whole elements (<name>...</name>), so that what is left is still the
// same well-formed document less those properties. Any other value, comment or CDATA section
// that gives a position in numbers (a dc:coverage of "48.8584, 2.2945") has its text blanked.
void blank_xmp(Area xmp) {
    const std::string_view t = xmp.text();
    const std::size_t n = t.size();
    auto skip_to = [&](std::size_t from, std::string_view end) {
        auto at = t.find(end, from);
        return at == std::string_view::npos ? n : at + end.size();
    };
    // Past a comment, CDATA section, processing instruction or declaration starting at `lt`;
    // nothing for anything else. What it holds is blanked when it gives a position.
    auto skip_markup = [&](std::size_t lt) -> std::optional<std::size_t> {
        const std::string_view r = t.substr(lt);
        auto past = [&](std::size_t open, std::string_view close) {
            const std::size_t end = skip_to(lt + open, close);
            const std::size_t inner_end = end == n && !t.ends_with(close) ? n : end - close.size();
            if (inner_end > lt + open && xml_says_where(t.substr(lt + open, inner_end - lt - open)))
                xmp.fill(lt + open, inner_end - lt - open, ' ');
            return end;
        };
        if (r.starts_with("<!--")) return past(4, "-->");
        if (r.starts_with("<![CDATA[")) return past(9, "]]>");
        if (r.starts_with("<?")) return past(2, "?>");
        if (r.starts_with("<!")) return past(2, ">");
        return std::nullopt;
    };
    auto name_end = [&](std::size_t from) {
        while (from < n && !space(t[from]) && t[from] != '/' && t[from] != '>' && t[from] != '=') ++from;
        return from;
    };
    // The end of the start tag at `lt` (past its '>'), whether it closes itself, and its
    // attributes blanked where they say where.
    struct Tag {
        std::size_t end;
        bool empty;
    };
    auto start_tag = [&](std::size_t lt, bool blank_attributes) -> Tag {
        std::size_t i = name_end(lt + 1);
        while (i < n) {
            while (i < n && space(t[i])) ++i;
            if (i >= n) break;
            if (t[i] == '>') return {i + 1, false};
            if (t[i] == '/') {
                if (i + 1 < n && t[i + 1] == '>') return {i + 2, true};
                ++i;
                continue;
            }
            const std::size_t attribute = i;
            const std::size_t name_to = name_end(i);
            std::size_t j = name_to;
            while (j < n && space(t[j])) ++j;
            if (j >= n || t[j] != '=') {
                i = std::max(name_to, i + 1);
                continue;
            }
            ++j;
            while (j < n && space(t[j])) ++j;
            if (j >= n || (t[j] != '"' && t[j] != '\'')) {
                i = j;
                continue;
            }
            const auto close = t.find(t[j], j + 1);
            const std::size_t end = close == std::string_view::npos ? n : close + 1;
            if (blank_attributes && location_property(t.substr(attribute, name_to - attribute)))
                xmp.fill(attribute, end - attribute, ' ');
            else if (blank_attributes && close != std::string_view::npos && xml_says_where(t.substr(j + 1, close - j - 1)))
                xmp.fill(j + 1, close - j - 1, ' ');
            i = end;
        }
        return {n, false};
    };

    // Text between tags, blanked when it gives a position.
    auto text_between = [&](std::size_t from, std::size_t to) {
        if (to > from && xml_says_where(t.substr(from, to - from))) xmp.fill(from, to - from, ' ');
    };
    std::size_t i = 0;
    while (i < n) {
        const auto lt = t.find('<', i);
        text_between(i, lt == std::string_view::npos ? n : lt);
        if (lt == std::string_view::npos) break;
        if (auto past = skip_markup(lt)) {
            i = *past;
        } else if (t.substr(lt).starts_with("</")) {
            i = skip_to(lt + 2, ">");
        } else {
            const std::string_view name = t.substr(lt + 1, name_end(lt + 1) - lt - 1);
            const bool where = !name.empty() && location_property(name);
            const Tag tag = start_tag(lt, !where);
            if (!where) {
                i = tag.end;
                continue;
            }
            std::size_t end = tag.end;
            if (!tag.empty) {
                // Its matching end tag, past any of the same name inside it.
                int depth = 1;
                std::size_t j = tag.end;
                end = n;
                while (j < n) {
                    const auto next = t.find('<', j);
                    if (next == std::string_view::npos) break;
                    if (auto inner_past = skip_markup(next)) {
                        j = *inner_past;
                    } else if (t.substr(next).starts_with("</")) {
                        const std::size_t to = skip_to(next + 2, ">");
                        if (t.substr(next + 2, name_end(next + 2) - next - 2) == name && --depth == 0) {
                            end = to;
                            break;
                        }
                        j = to;
                    } else {
                        const Tag inner = start_tag(next, false);
                        if (!inner.empty && t.substr(next + 1, name_end(next + 1) - next - 1) == name) ++depth;
                        j = inner.end;
                    }
                }
            }
            xmp.fill(lt, end - lt, ' ');
            i = end;
        }
    }
}

// ------------------------------------------------------------------ IPTC

// Blanks the location datasets of IPTC-IIM data (City, Sub-location, Province/State, Country
// code and name, Content location code and name): the datasets that stay move up and zeros
// fill the end, which readers pass over.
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
        if (record == 2 && where) {
            dropped = true;
        } else {
            kept.insert(kept.end(), iim.data() + i, iim.data() + end);
        }
        i = end;
    }
    if (!dropped) return;
    kept.insert(kept.end(), iim.data() + i, iim.data() + n);
    kept.resize(n, 0);
    iim.put(0, kept);
}

// Photoshop's image resources ("8BIM" blocks): the IPTC block and an XMP block.
void clean_resources(Area irb, Findings& f) {
    std::size_t i = 0;
    const std::size_t n = irb.size();
    while (i + 12 <= n) {
        const auto sig = irb.text().substr(i, 4);
        if (sig != "8BIM" && sig != "MeSa" && sig != "PHUT" && sig != "AgHg" && sig != "DCSR") break;
        const unsigned id = unsigned(irb[i + 4]) << 8 | irb[i + 5];
        const std::size_t name = irb[i + 6];
        std::size_t at = i + 6 + ((name + 2) & ~std::size_t(1));  // a Pascal string padded to even
        if (at + 4 > n) break;
        const std::size_t length = be32(irb.data() + at);
        at += 4;
        if (length > n - at) break;
        if (id == 0x0404) clean_iim(irb.sub(at, length));
        if (id == 0x0424) blank_xmp(irb.sub(at, length));
        i = at + length + (length & 1);
    }
    if (i < n) refuse_if_signs(f, irb.from(i), "Photoshop data");
}

// ------------------------------------------------------------------ EXIF (TIFF)

class Tiff {
public:
    explicit Tiff(Area a) : a_(a) {}

    bool open() {
        if (a_.size() < 8) return false;
        if (a_.starts_with(std::string_view("II*\0", 4))) little_ = true;
        else if (!a_.starts_with(std::string_view("MM\0*", 4))) return false;
        return true;
    }
    std::uint32_t u32(std::size_t at) const {
        if (at > a_.size() || a_.size() - at < 4) return 0;
        return little_ ? le32(a_.data() + at) : be32(a_.data() + at);
    }
    std::uint16_t u16(std::size_t at) const {
        if (at > a_.size() || a_.size() - at < 2) return 0;
        const auto* p = a_.data() + at;
        return little_ ? std::uint16_t(p[1] << 8 | p[0]) : std::uint16_t(p[0] << 8 | p[1]);
    }
    void put16(std::size_t at, std::uint16_t v) {
        const std::uint8_t b[2] = {little_ ? std::uint8_t(v) : std::uint8_t(v >> 8),
                                   little_ ? std::uint8_t(v >> 8) : std::uint8_t(v)};
        a_.put(at, b);
    }

    struct Entry {
        std::size_t at;  // of the 12-byte record
        std::uint16_t tag, type;
        std::uint64_t count;
        std::size_t value_at, value_size;  // in the block, clipped to it
        std::uint32_t offset;              // the value field read as an offset
    };
    // The entries of the directory at `at` that lie inside the block.
    std::vector<Entry> entries(std::size_t at) const {
        std::vector<Entry> out;
        if (at < 8 || at > a_.size() || a_.size() - at < 2) return out;
        const std::size_t count = u16(at);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t e = at + 2 + 12 * k;
            if (e + 12 > a_.size()) break;
            Entry entry{e, u16(e), u16(e + 2), u32(e + 4), 0, 0, u32(e + 8)};
            static constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
            const std::uint64_t unit = entry.type < std::size(kSizes) ? kSizes[entry.type] : 1;
            const std::uint64_t size = unit * entry.count;
            if (size <= 4) {
                entry.value_at = e + 8;
                entry.value_size = std::size_t(size);
            } else if (entry.offset < a_.size()) {
                entry.value_at = entry.offset;
                entry.value_size = std::size_t(std::min<std::uint64_t>(size, a_.size() - entry.offset));
            }
            out.push_back(entry);
        }
        return out;
    }
    std::optional<Entry> find(std::size_t ifd, std::uint16_t tag) const {
        for (const auto& e : entries(ifd))
            if (e.tag == tag) return e;
        return std::nullopt;
    }
    // Takes the entry out of its directory: its value zeroed, the records after it (and the
    // next-directory offset) moved up, the count one less.
    void remove(std::size_t ifd, const Entry& e) {
        if (e.value_at != e.at + 8) a_.fill(e.value_at, e.value_size, 0);
        const std::size_t count = u16(ifd);
        const std::size_t end = std::min(a_.size(), ifd + 2 + 12 * count + 4);
        if (e.at + 12 > end) return;
        std::vector<std::uint8_t> after(a_.data() + e.at + 12, a_.data() + end);
        after.resize(end - e.at, 0);  // the freed record at the end, zeroed
        a_.put(e.at, after);
        put16(ifd, std::uint16_t(count - 1));
    }
    // Empties a directory: each value and record zeroed, the count 0.
    void empty(std::size_t ifd) {
        if (ifd < 8 || ifd >= a_.size()) return;
        const auto list = entries(ifd);
        for (const auto& e : list) a_.fill(e.value_at, e.value_size, 0);
        a_.fill(ifd + 2, 12 * list.size() + 4, 0);
        a_.fill(ifd, 2, 0);
    }
    Area area() const { return a_; }

private:
    Area a_;
    bool little_ = false;
};

constexpr std::uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005, kSubIfds = 0x014A,
                        kMakerNote = 0x927C, kDngPrivateData = 0xC634, kXmpTag = 0x02BC, kIptcTag = 0x83BB,
                        kPhotoshopTag = 0x8649, kIccTag = 0x8773;
constexpr std::uint16_t kAscii = 2, kByte = 1, kUndefined = 7, kLong = 4, kIfdType = 13;

// One directory: its GPS directory emptied and taken out, its maker's notes (and a DNG's copy
// of them) taken out, XMP, IPTC and Photoshop data cleaned, and any text that gives a position
// in numbers zeroed. The directories it points to are added to `next`.
// Values already searched, and how much more may be.
struct TextSearch {
    std::set<std::pair<std::size_t, std::size_t>> searched;
    std::uint64_t budget = 64ull << 20;
};

void clean_ifd(Tiff& tiff, std::size_t ifd, Findings& f, std::vector<std::size_t>& next, TextSearch& search) {
    auto& [searched, text_budget] = search;
    Area block = tiff.area();
    for (int guard = 0; guard < 8; ++guard) {
        auto gps = tiff.find(ifd, kGpsPointer);
        if (!gps) break;
        if (gps->offset != ifd) tiff.empty(gps->offset);
        // Read again: emptying a directory that overlaps this one changes it.
        if (auto again = tiff.find(ifd, kGpsPointer)) tiff.remove(ifd, *again);
    }
    for (std::uint16_t tag : {kMakerNote, kDngPrivateData})
        for (int guard = 0; guard < 8; ++guard) {
            auto note = tiff.find(ifd, tag);
            if (!note) break;
            tiff.remove(ifd, *note);
        }
    for (const auto& e : tiff.entries(ifd)) {
        Area value = block.sub(e.value_at, e.value_size);
        switch (e.tag) {
            case kXmpTag: blank_xmp(value); continue;
            case kIptcTag: clean_iim(value); continue;
            case kPhotoshopTag: clean_resources(value, f); continue;
            case kIccTag: continue;
            case kExifPointer:
            case kInteropPointer: next.push_back(e.offset); continue;
            case kSubIfds:
                if (e.type == kLong || e.type == kIfdType) {
                    for (std::size_t k = 0; k + 4 <= e.value_size && k < 4 * 64; k += 4) next.push_back(tiff.u32(e.value_at + k));
                }
                continue;
            default: break;
        }
        // Text, a comment or Windows' UTF-16 fields: searched with the zero bytes left out.
        if ((e.type == kAscii || e.type == kByte || e.type == kUndefined) && e.value_size >= 8 &&
            searched.emplace(e.value_at, e.value_size).second) {
            // Values may overlap without end in a hostile block: what is searched is bounded.
            if (e.value_size > text_budget) {
                f.refuse("An EXIF block holds more text than can be searched");
                return;
            }
            text_budget -= e.value_size;
            std::string text;
            for (std::size_t k = 0; k < value.size(); ++k)
                if (value[k] != 0) text.push_back(char(value[k]));
            if (text_says_where(text)) block.fill(e.value_at, e.value_size, 0);
        }
    }
    const std::size_t count = tiff.u16(ifd);
    next.push_back(tiff.u32(ifd + 2 + 12 * count));
}

// Every directory of the block: the chain from IFD0 (IFD1, where a thumbnail is described,
// and any after it), and the EXIF, interoperability and sub-image directories each points to,
// each once. An EXIF block that no reader can open is left as it is.
void clean_tiff(Area block, Findings& f) {
    Tiff tiff(block);
    if (!tiff.open()) return;
    std::set<std::size_t> seen;
    std::vector<std::size_t> todo{tiff.u32(4)};
    TextSearch search;
    while (!todo.empty()) {
        const std::size_t ifd = todo.back();
        todo.pop_back();
        if (ifd < 8 || ifd >= block.size() || seen.count(ifd)) continue;
        if (seen.size() >= 1024) {
            f.refuse("An EXIF block has more directories than can be read");
            return;
        }
        seen.insert(ifd);
        clean_ifd(tiff, ifd, f, todo, search);
    }
}

// An EXIF block that may start with "Exif\0\0" before its TIFF header.
void clean_exif_block(Area block, Findings& f) {
    if (block.starts_with(std::string_view("Exif\0\0", 6))) block = block.from(6);
    clean_tiff(block, f);
}

// ------------------------------------------------------------------ JPEG

constexpr std::string_view kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXmpId("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kPhotoshopId("Photoshop 3.0\0", 14);

// The pieces of an extended XMP packet (one, split over APP1 segments), by its GUID.
using ExtendedXmp = std::map<std::string, std::vector<std::pair<std::uint32_t, Area>>>;

// The segments of one JPEG picture up to its first scan. False when they end in something
// that is not a segment.
bool clean_jpeg_segments(Window& w, std::size_t start, Findings& f, ExtendedXmp& extended, std::size_t& scan,
                         bool primary) {
    Area all(w);
    const std::size_t n = all.size();
    std::size_t pos = start + 2;
    while (pos < n) {
        if (all[pos] != 0xFF) {
            if (primary) refuse_if_signs(f, all.from(pos), "A JPEG segment");
            return false;
        }
        while (pos + 1 < n && all[pos + 1] == 0xFF) ++pos;
        if (pos + 1 >= n) break;
        const std::uint8_t marker = all[pos + 1];
        pos += 2;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9) break;
        if (pos + 2 > n) break;
        const std::size_t length = std::size_t(all[pos]) << 8 | all[pos + 1];
        if (length < 2 || length > n - pos) {
            if (primary) refuse_if_signs(f, all.from(pos - 2), "A JPEG segment");
            return false;
        }
        Area body = all.sub(pos + 2, length - 2);
        if (marker == 0xE1) {
            if (body.starts_with(std::string_view("Exif\0", 5)) && body.size() >= 6) clean_tiff(body.from(6), f);
            else if (body.starts_with(kXmpId)) blank_xmp(body.from(kXmpId.size()));
            else if (body.starts_with(kExtendedXmpId) && body.size() >= kExtendedXmpId.size() + 40) {
                const std::size_t at = kExtendedXmpId.size();
                std::string guid(body.text().substr(at, 32));
                extended[guid].emplace_back(be32(body.data() + at + 36), body.from(at + 40));
            }
        } else if (marker == 0xFE && (sign_in(body.text()) || text_says_where(body.text()))) {
            body.fill(0, body.size(), ' ');  // a comment that says where
        } else if (marker == 0xED && body.starts_with(kPhotoshopId)) {
            clean_resources(body.from(kPhotoshopId.size()), f);
        }
        pos += length;
        if (marker == 0xDA) {
            scan = pos;
            return true;
        }
    }
    scan = n;
    return true;
}

void clean_jpeg(Window& w, Findings& f) {
    ExtendedXmp extended;
    std::size_t scan = 0;
    if (!clean_jpeg_segments(w, 0, f, extended, scan, true)) return;
    // Pictures stored after the main one (a second frame, a depth or gain map, a preview)
    // have segments of their own. The coded picture never holds FF D8, so each start after
    // the first scan is one; at most a few hundred are followed.
    Area all(w);
    const std::string_view t = all.text();
    int followed = 0;
    for (std::size_t at = t.find("\xFF\xD8\xFF", scan); at != std::string_view::npos && followed < 256;
         at = t.find("\xFF\xD8\xFF", at + 3), ++followed) {
        std::size_t ignored = 0;
        ExtendedXmp theirs;
        clean_jpeg_segments(w, at, f, theirs, ignored, false);
    }
    // An extended XMP packet is cleaned whole, then put back in its pieces.
    for (auto& [guid, pieces] : extended) {
        std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Window packet;
        std::vector<std::uint8_t> joined;
        bool contiguous = true;
        for (auto& [offset, piece] : pieces) {
            contiguous = contiguous && offset == joined.size();
            joined.insert(joined.end(), piece.data(), piece.data() + piece.size());
        }
        if (!contiguous) {
            for (auto& [offset, piece] : pieces) refuse_if_signs(f, piece, "An extended XMP packet");
            continue;
        }
        MemorySource source(joined);
        if (!packet.add(source, 0, joined.size())) continue;
        blank_xmp(Area(packet));
        std::size_t at = 0;
        for (auto& [offset, piece] : pieces) {
            piece.put(0, {packet.bytes().data() + at, piece.size()});
            at += piece.size();
        }
    }
}

// ------------------------------------------------------------------ PNG

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_png_crc(Area chunk_type_and_data, Area crc_field) {
    crc_field.put_be32(0, crc32(chunk_type_and_data.data(), chunk_type_and_data.size()));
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

// Every chunk, those after IEND as well (readers that go on past it find them there too):
// EXIF, XMP and text that says where are cleaned; what does not split into chunks is searched.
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

// ------------------------------------------------------------------ WebP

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
        pos += 8 + length + (length & 1);
    }
}

// ------------------------------------------------------------------ ISO base media

using isobmff::Box;
using isobmff::Walk;
using isobmff::for_each_box;

constexpr std::uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                       0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// A box of `container` turned into a 'free' box of the same size, its body zeroed.
void free_box(Area container, const Box& box) {
    static constexpr std::uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
    container.put(box.start + 4, kFree);
    container.fill(box.start + box.header, box.body.size(), 0);
}

Area body_of(Area container, const Box& box) { return container.sub(box.start + box.header, box.body.size()); }

// Splits `container` into boxes; what cannot be split is searched for signs.
template <class Visit>
void boxes_of(Area container, Findings& f, std::string_view what, Visit&& visit) {
    std::size_t parsed = 0;
    const bool ok = for_each_box({container.data(), container.size()}, [&](const Box& box) {
        visit(box);
        parsed = box.start + box.header + box.body.size();
        return Walk::next;
    });
    if (!ok) refuse_if_signs(f, container.from(parsed), what);
}

void clean_movie_boxes(Area container, Findings& f, int depth);

// A 'meta' box of a film: its 'keys' names each 'ilst' item; the location keys' items become
// 'free' and the keys' names zeros. QuickTime's 'meta' has no version and flags, the ISO one has.
void clean_movie_meta(Area meta, Findings& f, int depth) {
    Area children = meta;
    if (!(meta.size() >= 8 && meta.text().substr(4, 4) == "hdlr")) children = meta.from(4);
    std::optional<Box> keys, ilst;
    boxes_of(children, f, "A film's metadata", [&](const Box& box) {
        if (box.type == fourcc("keys") && !keys) keys = box;
        else if (box.type == fourcc("ilst") && !ilst) ilst = box;
        else if (box.type == fourcc("\xA9xyz") || box.type == fourcc("loci")) free_box(children, box);
        else if (box.type == fourcc("XMP_")) blank_xmp(body_of(children, box));
    });
    // Key names, counted from 1, with where each name lies.
    std::set<std::uint64_t> where;
    std::vector<std::pair<std::size_t, std::size_t>> names;
    if (keys) {
        Area k = body_of(children, *keys);
        std::size_t at = 8;  // version, flags, entry count
        const std::size_t count = k.size() >= 8 ? be32(k.data() + 4) : 0;
        for (std::size_t i = 1; i <= count && at + 8 <= k.size(); ++i) {
            const std::size_t size = be32(k.data() + at);
            if (size < 8 || size > k.size() - at) break;
            if (contains(k.text().substr(at + 8, size - 8), "location") ||
                contains(k.text().substr(at + 8, size - 8), "iso6709")) {
                where.insert(i);
                names.emplace_back(at + 8, size - 8);
            }
            at += size;
        }
        if (at < k.size()) refuse_if_signs(f, k.from(at), "A film's metadata keys");
    }
    if (ilst) {
        Area items = body_of(children, *ilst);
        bool whole = true;
        const bool ok = for_each_box({items.data(), items.size()}, [&](const Box& item) {
            // Location keys' items, and any item whose text gives a position.
            if (where.count(item.type) || item.type == fourcc("\xA9xyz") ||
                text_says_where({reinterpret_cast<const char*>(item.body.data()), item.body.size()}))
                free_box(items, item);
            return Walk::next;
        });
        if (!ok) {
            whole = false;
            refuse_if_signs(f, items, "A film's metadata items");
        }
        if (!whole && !where.empty()) f.refuse("A film's location could not be found among its metadata items");
    }
    if (keys && f.removable) {
        Area k = body_of(children, *keys);
        for (auto [at, size] : names) k.fill(at, size, 0);
    }
    (void)depth;
}

void clean_movie_boxes(Area container, Findings& f, int depth) {
    if (depth > 16) {
        refuse_if_signs(f, container, "A film's boxes");
        return;
    }
    boxes_of(container, f, "A film's boxes", [&](const Box& box) {
        switch (box.type) {
            case fourcc("\xA9xyz"):
            case fourcc("loci"): free_box(container, box); break;
            case fourcc("XMP_"): blank_xmp(body_of(container, box)); break;
            case fourcc("uuid"):
                if (box.body.size() >= 16 && std::equal(std::begin(kXmpUuid), std::end(kXmpUuid), box.body.begin()))
                    blank_xmp(body_of(container, box).from(16));
                break;
            case fourcc("meta"): clean_movie_meta(body_of(container, box), f, depth + 1); break;
            case fourcc("moov"):
            case fourcc("trak"):
            case fourcc("udta"):
            case fourcc("moof"):
            case fourcc("traf"):
            case fourcc("mdia"):
            case fourcc("minf"): clean_movie_boxes(body_of(container, box), f, depth + 1); break;
            default:
                // QuickTime's text items ('\xA9cmt', '\xA9des', ...): one that gives a position goes.
                if (box.type >> 24 == 0xA9 && text_says_where({reinterpret_cast<const char*>(box.body.data()), box.body.size()}))
                    free_box(container, box);
                break;
        }
    });
}

// ------------------------------------------------------------------ films' own tracks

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
    if (sign_in(bytes)) return true;
    if (format == fourcc("gpmd")) {
        for (std::string_view key : {"GPS5", "GPS9", "GPSU", "GPSF", "GPSP"})
            if (bytes.find(key) != std::string_view::npos) return true;
        return false;
    }
    if (format == fourcc("camm")) {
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
    if (constant == 0 && samples > sizes.left() * 8 / field) return false;
    const isobmff::Bytes table = sizes.rest();
    auto size_of = [&](std::uint64_t k) -> std::uint64_t {
        if (constant != 0) return constant;
        if (field == 32) return be32(table.data() + 4 * k);
        if (field == 16) return std::uint64_t(table[2 * k]) << 8 | table[2 * k + 1];
        if (field == 8) return table[k];
        return k % 2 == 0 ? table[k / 2] >> 4 : table[k / 2] & 0xF;
    };
    // Chunk offsets.
    Reader offsets(stco ? stco->body : co64->body);
    const std::uint64_t width = stco ? 4 : 8;
    std::uint64_t chunks = 0;
    if (!offsets.full_box(v, fl) || !offsets.uint(4, chunks) || chunks > offsets.left() / width) return false;
    // Samples per chunk, by runs of chunks.
    Reader runs(stsc->body);
    std::uint64_t entries = 0;
    if (!runs.full_box(v, fl) || !runs.uint(4, entries) || entries > runs.left() / 12) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> per_chunk;  // first chunk, samples
    for (std::uint64_t e = 0; e < entries; ++e) {
        std::uint64_t first = 0, count = 0, description = 0;
        runs.uint(4, first);
        runs.uint(4, count);
        runs.uint(4, description);
        if (first == 0 || (!per_chunk.empty() && first <= per_chunk.back().first)) return false;
        per_chunk.emplace_back(first, count);
    }
    std::uint64_t sample = 0;
    std::vector<std::size_t> chunk_sizes;
    for (std::size_t e = 0; e < per_chunk.size() && sample < samples; ++e) {
        const std::uint64_t last = e + 1 < per_chunk.size() ? std::min(per_chunk[e + 1].first - 1, chunks) : chunks;
        for (std::uint64_t c = per_chunk[e].first; c <= last && sample < samples; ++c) {
            std::uint64_t offset = 0, length = 0;
            Reader at(offsets.rest().subspan((c - 1) * width));
            at.uint(width, offset);
            chunk_sizes.clear();
            for (std::uint64_t k = 0; k < per_chunk[e].second && sample < samples; ++k, ++sample) {
                const std::uint64_t size = size_of(sample);
                if (size > file.size() || length > file.size()) return false;
                length += size;
                chunk_sizes.push_back(std::size_t(size));
            }
            if (offset > file.size() || length > file.size() - offset) return false;
            if (!visit(offset, length, chunk_sizes)) return false;
        }
    }
    return true;
}

// The tracks of a film other than pictures and sound (subtitles, chapters, timed metadata,
// data such as an action camera's GPS): a track whose samples or sample descriptions carry a
// position cannot be cleaned in place, and the film is refused. `fragmented`: samples may
// also lie in fragments, whose media data is then searched whole.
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
            if (stsd->body.size() >= 16) format = be32(stsd->body.data() + 12);
        }
        std::uint64_t read = 0;
        std::string buffer;
        const bool ok = for_each_chunk(file, stbl->body, [&](std::uint64_t at, std::uint64_t length,
                                                             const std::vector<std::size_t>& sizes) {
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
        if (!ok) f.refuse("A film's text or data track could not be read, and it may say where it was made");
        if (fragmented) {
            search_fragments = true;
            if (binary_position_format(format)) fragment_format = format;
        }
        return f.removable ? Walk::next : Walk::stop;
    });
    if (!f.removable || !search_fragments) return;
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
        if (size == 1 && have == 16) {
            size = std::uint64_t(be32(head.data() + 8)) << 32 | be32(head.data() + 12);
            header = 16;
        } else if (size == 0) {
            size = file.size() - pos;
        }
        if (size < header) break;
        if (be32(head.data() + 4) == fourcc("mdat") &&
            sign_in_file(file, pos + header, std::min(size, file.size() - pos) - header)) {
            f.refuse("A fragmented film's text or data track says where it was made");
            return;
        }
        if (size > file.size() - pos) break;
        pos += size;
    }
}

// A HEIF 'meta' box's Exif and XMP items, read from wherever iloc says they are.
struct ItemExtent {
    std::uint64_t offset, length;
};

void clean_items(const ByteSource& file, std::uint64_t meta_at, Area meta, std::vector<std::unique_ptr<Window>>& windows,
                 Findings& f) {
    using isobmff::Reader;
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
    {
        Reader r(iinf->body);
        std::uint64_t version = 0, flags = 0, count = 0;
        bool ok = r.full_box(version, flags) && r.uint(version == 0 ? 2 : 4, count);
        ok = ok && for_each_box(r.rest(), [&](const Box& box) {
                 if (box.type != fourcc("infe")) return Walk::next;
                 Reader e(box.body);
                 std::uint64_t v = 0, fl = 0, id = 0, protection = 0, type = 0;
                 if (!e.full_box(v, fl)) return Walk::fail;
                 if (v < 2) return Walk::next;
                 if (!e.uint(v == 2 ? 2 : 4, id) || !e.uint(2, protection) || !e.uint(4, type)) return Walk::fail;
                 if (type == fourcc("Exif")) wanted[id] = true;
                 if (type == fourcc("mime")) {
                     const auto rest = e.rest();
                     std::string_view s(reinterpret_cast<const char*>(rest.data()), rest.size());
                     const auto name_end = s.find('\0');
                     if (name_end != std::string_view::npos && s.substr(name_end + 1).starts_with("application/rdf+xml"))
                         wanted[id] = false;
                 }
                 return Walk::next;
             });
        if (!ok) {
            f.refuse("A HEIF item list could not be read");
            return;
        }
    }
    if (wanted.empty()) return;
    if (!iloc) {
        f.refuse("A HEIF item table has no locations");
        return;
    }
    Reader r(iloc->body);
    std::uint64_t version = 0, flags = 0, sizes = 0, sizes2 = 0, count = 0;
    bool ok = r.full_box(version, flags) && version <= 2 && r.uint(1, sizes) && r.uint(1, sizes2) &&
              r.uint(version < 2 ? 2 : 4, count);
    const std::uint64_t offset_size = sizes >> 4, length_size = sizes & 0xF, base_offset_size = sizes2 >> 4;
    const std::uint64_t index_size = version >= 1 ? (sizes2 & 0xF) : 0;
    for (auto s : {offset_size, length_size, base_offset_size, index_size}) ok = ok && (s == 0 || s == 4 || s == 8);
    const std::uint64_t idat_at = idat ? meta_at + 4 + idat->start + idat->header : 0;
    for (std::uint64_t i = 0; ok && i < count; ++i) {
        std::uint64_t id = 0, method = 0, data_ref = 0, base = 0, extents = 0;
        ok = r.uint(version < 2 ? 2 : 4, id) && (version < 1 || r.uint(2, method)) && r.uint(2, data_ref) &&
             r.uint(base_offset_size, base) && r.uint(2, extents);
        if (!ok) break;
        method &= 0xF;
        std::vector<ItemExtent> list;
        for (std::uint64_t e = 0; ok && e < extents; ++e) {
            std::uint64_t index = 0, offset = 0, length = 0;
            ok = r.uint(index_size, index) && r.uint(offset_size, offset) && r.uint(length_size, length);
            list.push_back({offset, length});
        }
        if (!ok || !wanted.count(id)) continue;
        if (data_ref != 0 || method > 1 || (method == 1 && !idat)) {
            f.refuse("A HEIF metadata item is kept where it cannot be reached");
            continue;
        }
        const std::uint64_t source_at = method == 0 ? 0 : idat_at;
        const std::uint64_t source_size = method == 0 ? file.size() : idat->body.size();
        auto w = std::make_unique<Window>();
        bool read = true;
        for (auto [offset, length] : list) {
            if (offset > UINT64_MAX - base || base + offset > source_size) {
                read = false;
                break;
            }
            offset += base;
            if (length == 0) length = source_size - offset;
            if (length > source_size - offset || length > kMaxMetadataBox) {
                read = false;
                break;
            }
            read = read && w->add(file, source_at + offset, length);
        }
        if (!read) {
            f.refuse("A HEIF metadata item could not be read");
            continue;
        }
        Area item(*w);
        if (wanted[id]) {
            // A 4-byte offset to the TIFF header, then the EXIF block.
            if (item.size() >= 4) {
                const std::uint64_t skip = be32(item.data());
                if (skip <= item.size() - 4) clean_exif_block(item.from(4 + std::size_t(skip)), f);
            }
        } else {
            blank_xmp(item);
        }
        if (w->edited()) windows.push_back(std::move(w));
    }
    // An item iloc does not place has no data, and so nothing to say.
    if (!ok) f.refuse("A HEIF item table could not be read");
}

void clean_isobmff(const ByteSource& file, std::vector<std::unique_ptr<Window>>& windows, Findings& f) {
    const std::uint64_t n = file.size();
    std::uint64_t pos = 0;
    for (int boxes = 0; pos < n; ++boxes) {
        if (boxes > 100'000) {
            if (sign_in_file(file, pos)) f.refuse("Too many boxes to read, and they may hold a location");
            return;
        }
        std::array<std::uint8_t, 16> head{};
        const std::uint64_t have = std::min<std::uint64_t>(16, n - pos);
        if (have < 8 || !file.read(pos, {head.data(), std::size_t(have)})) {
            if (sign_in_file(file, pos)) f.refuse("The file ends in something that is not a box");
            return;
        }
        std::uint64_t size = be32(head.data()), header = 8;
        const std::uint32_t type = be32(head.data() + 4);
        if (size == 1) {
            if (have < 16) return;
            size = std::uint64_t(be32(head.data() + 8)) << 32 | be32(head.data() + 12);
            header = 16;
        } else if (size == 0) {
            size = n - pos;
        }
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
        if (size > n - pos) break;
        pos += size;
    }
}

enum class Kind { jpeg, png, webp, isobmff, tiff, bigtiff, other };

Kind kind_of(const ByteSource& file) {
    std::array<std::uint8_t, 12> head{};
    if (file.size() < head.size() || !file.read(0, head)) return Kind::other;
    const std::string_view h(reinterpret_cast<const char*>(head.data()), head.size());
    if (h.starts_with("\xFF\xD8\xFF")) return Kind::jpeg;
    if (h.starts_with("\x89PNG\r\n\x1A\n")) return Kind::png;
    if (h.starts_with("RIFF") && h.substr(8, 4) == "WEBP") return Kind::webp;
    if (h.substr(4, 4) == "ftyp") return Kind::isobmff;
    // Known by its bytes whatever its name: a TIFF file is an EXIF block of its own.
    if (h.starts_with(std::string_view("II*\0", 4)) || h.starts_with(std::string_view("MM\0*", 4))) return Kind::tiff;
    if (h.starts_with(std::string_view("II+\0", 4)) || h.starts_with(std::string_view("MM\0+", 4))) return Kind::bigtiff;
    return Kind::other;
}

// The file as it reads with the patches so far written over it.
class PatchedSource final : public ByteSource {
public:
    PatchedSource(const ByteSource& file, const std::vector<Patch>& patches) : file_(file), patches_(patches) {}
    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t at, std::span<std::uint8_t> out) const override {
        if (!file_.read(at, out)) return false;
        for (const auto& p : patches_) {
            const std::uint64_t from = std::max(at, p.at), to = std::min(at + out.size(), p.at + p.bytes.size());
            if (from < to)
                std::copy_n(p.bytes.begin() + std::ptrdiff_t(from - p.at), to - from, out.begin() + std::ptrdiff_t(from - at));
        }
        return true;
    }

private:
    const ByteSource& file_;
    const std::vector<Patch>& patches_;
};

LocationPlan plan_once(const ByteSource& file) {
    LocationPlan plan;
    Findings f;
    std::vector<std::unique_ptr<Window>> windows;
    const Kind kind = kind_of(file);
    if (kind == Kind::isobmff) {
        clean_isobmff(file, windows, f);
    } else if (kind == Kind::other) {
        if (sign_in_file(file, 0)) f.refuse("A file of this kind cannot be cleaned, and it may hold a location");
    } else if (kind == Kind::bigtiff) {
        f.refuse("A BigTIFF file's directories are not read here, and they may hold a location");
    } else {
        auto w = std::make_unique<Window>();
        if (file.size() > kMaxWholeFile || !w->add(file, 0, file.size())) {
            f.refuse("The photo is too large to clean");
        } else if (kind == Kind::jpeg) {
            clean_jpeg(*w, f);
        } else if (kind == Kind::png) {
            clean_png(*w, f);
        } else if (kind == Kind::tiff) {
            clean_tiff(Area(*w), f);
        } else {
            clean_webp(*w, f);
        }
        windows.push_back(std::move(w));
    }
    plan.removable = f.removable;
    plan.why = f.why;
    if (!plan.removable) return plan;
    for (auto& w : windows) w->emit(plan.patches);
    return plan;
}

}  // namespace

LocationPlan plan_location_removal(const ByteSource& file) {
    // Cleaned, then read again as cleaned, until nothing more is found: in a hostile file one
    // structure can overlap another, and taking something out of one can change what the
    // other says.
    LocationPlan plan;
    for (int round = 0; round < 4; ++round) {
        PatchedSource cleaned(file, plan.patches);
        LocationPlan more = plan_once(cleaned);
        if (!more.removable) return more;
        if (more.patches.empty()) return plan;
        plan.patches.insert(plan.patches.end(), std::make_move_iterator(more.patches.begin()),
                            std::make_move_iterator(more.patches.end()));
    }
    return LocationPlan{{}, false, "The file's metadata changes each time it is cleaned"};
}

}  // namespace parvula::photo
