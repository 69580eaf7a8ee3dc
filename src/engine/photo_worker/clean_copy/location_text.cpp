#include "engine/photo_worker/clean_copy/location_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace parvula::photo::cleaning {

namespace {

// Texts that only a location (or metadata that may hold one) leaves in a file; compared
// without regard to case. Long enough not to turn up by chance in compressed data. A TIFF
// header with its first directory where EXIF puts it is an EXIF block without its name.
constexpr std::string_view kSigns[] = {"location", "gpslatitude", "gpslongitude", "gpscoordinates", "iso6709",
                                       "photoshop:city", std::string_view("exif\0\0", 6),
                                       std::string_view("8bim\x04\x04", 6), std::string_view("ii*\0\x08\0\0\0", 8),
                                       std::string_view("mm\0*\0\0\0\x08", 8)};
// Overlap of the pieces a file is searched in: more than the longest sign or coordinates.
constexpr std::size_t kLongestSign = 64;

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

}  // namespace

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

std::optional<std::string_view> sign_in_file(const ByteSource& file, std::uint64_t at, std::uint64_t length_wanted) {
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

bool contains(std::string_view text, std::string_view word) {
    std::string low(text.size(), '\0');
    std::transform(text.begin(), text.end(), low.begin(), lower);
    return low.find(word) != std::string::npos;
}

}  // namespace parvula::photo::cleaning
