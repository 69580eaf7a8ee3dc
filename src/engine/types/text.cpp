/*
 * Checks and repairs UTF-8, and splits paths into name, stem and extension. Validation and repair
 * share one decoder step that measures the sequence at a given byte. The path functions return
 * views into the caller's text, which must outlive them.
 */
#include "engine/types/text.hpp"

namespace parvula {

namespace {
// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
std::size_t utf8_seq_len(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // Bounds for the second byte, narrowed for four lead bytes: E0 and F0 to refuse overlong
    // forms, ED to refuse surrogates, F4 to refuse anything above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    // Must come before the reads below, which would otherwise run past the end of a cut-off
    // sequence.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto n = utf8_seq_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto n = utf8_seq_len(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skip the maximal invalid prefix one byte at a time, as the standard
            // decoders do: each bad byte becomes one replacement character.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Lowers ASCII letters and the Kelvin sign, whose lower case is a plain k; other characters stay
// as they are, so "É" is unchanged.
std::optional<std::string> to_lower_utf8(std::string_view s) {
    if (!is_valid_utf8(s)) return std::nullopt;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (s.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN -> 'k'
            out += 'k';
            // The loop's own step skips the third byte.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// "a/b.jpg//" gives "b.jpg"; "/" and ".." give an empty name.
std::string_view file_name_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == ".." || name == "." || name == "/") return {};
    return name;
}

// "a.tar.gz" gives "gz" and ".jpg" none, but "photo." gives an empty extension, not none.
std::optional<std::string_view> extension_of(std::string_view path) {
    auto name = file_name_of(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<std::string_view> file_stem_of(std::string_view path) {
    auto name = file_name_of(path);
    if (name.empty()) return std::nullopt;
    auto dot = name.rfind('.');
    // A name such as ".jpg" is all stem, matching extension_of, which finds no extension there.
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace parvula
