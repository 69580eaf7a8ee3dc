#pragma once
// Path-as-text helpers shared by the queue builders and the output path rules.
#include <optional>
#include <string>
#include <string_view>

namespace parvula {

bool is_valid_utf8(std::string_view s);
// Invalid UTF-8 sequences become U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// Unicode lower-case mapping as far as it can matter for media extensions
// (ASCII letters, and the Kelvin sign that lower-cases to 'k'); nullopt if not UTF-8.
std::optional<std::string> to_lower_utf8(std::string_view s);

// The last component of a path, ignoring trailing slashes; empty when there is none
// ("/", "", or a last component of "..").
std::string_view file_name_of(std::string_view path);
// Text after the last '.' of the last component; none when that component has no dot
// or its only leading dot is the first character (".jpg" has none).
std::optional<std::string_view> extension_of(std::string_view path);
// The last component without its extension (".jpg" is its own stem).
std::optional<std::string_view> file_stem_of(std::string_view path);

}  // namespace parvula
