#pragma once
// Limits on what the page may send in one message, checked on the raw text before any JSON
// parser sees it: a parser, encoder or destructor that recurses once per nesting level must
// never meet more levels than a call needs.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parvula {

// A call holds at most a few hundred paths: far below this.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
// A call nests at most three levels ({"args": {"settings": {…}}}).
inline constexpr std::size_t kMaxMessageDepth = 32;

// Nothing when `text` is within both limits; else why it is refused. Nesting counts the
// arrays and objects open at once, outside strings; the text need not be valid JSON.
std::optional<std::string> message_limit_error(std::string_view text);

}  // namespace parvula
