/*
 * Blanks the parts of an XMP block that give a position, overwriting them with spaces so that its
 * length and the offsets of everything else stay as they were. blank_xmp goes from tag to tag: a
 * location element is blanked whole, up to its matching end tag. Elsewhere location attributes go
 * whole, while other attribute values, text, comments and similar markup go when their content
 * reads as coordinates. The text being scanned is a view of the bytes being edited, so a blanked
 * stretch reads as spaces at once, and names must be read before the bytes under them are blanked.
 */
#include "engine/photo_worker/clean_copy/xmp.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/photo_worker/clean_copy/location_text.hpp"

namespace parvula::photo::cleaning {

namespace {

// Properties that say where: exif:GPS*, photoshop:City/State/Country, Iptc4xmpCore:Location
// and CountryCode, Iptc4xmpExt:LocationCreated/LocationShown (and the parts of a location
// given alone), xmpDM:shotLocation, and any other schema's latitude and longitude.
bool location_property(std::string_view qualified) {
    // Only the part after the last colon counts, since a schema's prefix is chosen by the
    // document: exif:GPSLatitude and x:GPSLatitude are treated alike.
    const auto colon = qualified.rfind(':');
    const std::string_view name = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    std::string low(name.size(), '\0');
    std::transform(name.begin(), name.end(), low.begin(), lower);
    if (low.starts_with("gps") || contains(low, "location") || contains(low, "latitude") || contains(low, "longitude"))
        return true;
    // These must match the whole name. Searched for as parts, "city" would also catch "velocity".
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
        // An ampersand with no semicolon within 12 characters is taken as a plain character, and
        // scanning goes on right after it.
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
            // At least one digit is required, so "&#x;" is not a reference and stays as written.
            bool ok = name.size() > (hex ? 2u : 1u);
            for (char c : name.substr(hex ? 2 : 1)) {
                const int v = digit(c) ? c - '0' : hex && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
                // Testing code before each multiplication keeps it within 32 bits however many
                // digits follow. The last digit can still push it over the limit, which the test
                // after the loop catches.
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
                    // Two-byte form: "&#xB0;" is code 0xB0, which becomes 0xC2 0xB0, the degree
                    // sign.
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
        // Unknown names and bad numbers keep their ampersand, and the characters after it are
        // copied by the following rounds.
        if (!done) {
            out.push_back(t[i]);
            continue;
        }
        // The loop's own increment then steps past the semicolon.
        i = semi;
    }
    return out;
}

// Whether an XML value gives a position, written out in any form.
bool xml_says_where(std::string_view raw) { return coordinates_in(unescape_xml(raw)); }

}  // namespace

void blank_xmp(Area xmp) {
    const std::string_view t = xmp.text();
    const std::size_t n = t.size();
    // Gives the position just past the terminator, or the end of the block when there is none, so
    // unterminated markup swallows the rest.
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
            // An end at n means either a terminator that closes the block or no terminator at all;
            // only the first has one to leave out.
            const std::size_t inner_end = end == n && !t.ends_with(close) ? n : end - close.size();
            // The inner end can fall before the start: "<!-->" closing the block ends in "-->",
            // which puts the inner end at lt + 2 while the content would start at lt + 4.
            if (inner_end > lt + open && xml_says_where(t.substr(lt + open, inner_end - lt - open)))
                xmp.fill(lt + open, inner_end - lt - open, ' ');
            return end;
        };
        if (r.starts_with("<!--")) return past(4, "-->");
        if (r.starts_with("<![CDATA[")) return past(9, "]]>");
        if (r.starts_with("<?")) return past(2, "?>");
        // Comes last, because comments and CDATA sections also begin with these two characters.
        if (r.starts_with("<!")) return past(2, ">");
        return std::nullopt;
    };
    // Serves tag names and attribute names alike, which is why it stops at '=' too.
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
            // The value runs to the same kind of quote that opened it, so a '>' or the other quote
            // inside does not end the tag early.
            const auto close = t.find(t[j], j + 1);
            const std::size_t end = close == std::string_view::npos ? n : close + 1;
            // A location attribute goes with its name, equals sign and quotes. Any other attribute
            // whose value gives a position loses only the value, so the quotes stay and the tag
            // remains well formed.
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
            // A location element is blanked whole below, so its attributes need no blanking of
            // their own.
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
                // Stands when no matching end tag is found: everything to the end of the block is
                // then blanked.
                end = n;
                while (j < n) {
                    const auto next = t.find('<', j);
                    if (next == std::string_view::npos) break;
                    if (auto inner_past = skip_markup(next)) {
                        j = *inner_past;
                    } else if (t.substr(next).starts_with("</")) {
                        const std::size_t to = skip_to(next + 2, ">");
                        // The depth drops only for end tags of this name. With a second element of
                        // the same name inside, it goes 1, 2, 1, 0, and the outer end tag is the
                        // one that stops the search.
                        if (t.substr(next + 2, name_end(next + 2) - next - 2) == name && --depth == 0) {
                            end = to;
                            break;
                        }
                        j = to;
                    } else {
                        const Tag inner = start_tag(next, false);
                        // A self-closing element has no end tag to wait for, so it must not raise
                        // the depth.
                        if (!inner.empty && t.substr(next + 1, name_end(next + 1) - next - 1) == name) ++depth;
                        j = inner.end;
                    }
                }
            }
            // This has to come after the search, because name is a view into these bytes and would
            // read as spaces when compared with the end tags.
            xmp.fill(lt, end - lt, ' ');
            i = end;
        }
    }
}

}  // namespace parvula::photo::cleaning
