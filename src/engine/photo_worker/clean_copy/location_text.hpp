#pragma once
// Signs of a location in bytes of any kind: words and blocks that only a location (or metadata
// that may hold one) leaves in a file, and a position written out in numbers. What the
// cleaners cannot read is searched with these, and every text they meet is judged by them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/photo_worker/clean_copy/window.hpp"

namespace parvula::photo::cleaning {

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` holds `word` (lower case) without regard to case.
bool contains(std::string_view text, std::string_view word);

// Whether a text gives a position: "48.8584, 2.2945", 48°51'29"N, XMP's "48,51.48N", ISO 6709's
// "+4851.48+00217.67+035/".
bool coordinates_in(std::string_view t);

// The same in a text that may be Latin-1 (PNG's tEXt, EXIF's ASCII as some cameras write it),
// where a degree sign is one byte.
bool text_says_where(std::string_view t);

// The first sign of a location in a text, or "coordinates".
std::optional<std::string_view> sign_in(std::string_view text);

// A sign anywhere in `length` bytes of the file from `at` (to its end by default), read a
// piece at a time; "unreadable" when they cannot be read.
std::optional<std::string_view> sign_in_file(const ByteSource& file, std::uint64_t at,
                                             std::uint64_t length_wanted = UINT64_MAX);

// A part that could not be read refuses the file when it shows a sign.
void refuse_if_signs(Findings& f, const Area& rest, std::string_view what);

}  // namespace parvula::photo::cleaning
