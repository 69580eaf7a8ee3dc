/*
 * Checks the byte count first, then makes one pass over the text, tracking strings and open
 * brackets and stopping at the first level too many.
 */
#include "app/message_limits.hpp"

namespace parvula {

std::optional<std::string> message_limit_error(std::string_view text) {
    if (text.size() > kMaxMessageBytes) {
        return "message too large: " + std::to_string(text.size()) + " bytes (at most " +
               std::to_string(kMaxMessageBytes) + ")";
    }
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The flag covers just the next character, so an escaped quote does not end the string
            // and brackets after it stay uncounted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                // 32 open levels pass; the 33rd opening bracket is refused.
                if (++depth > kMaxMessageDepth)
                    return "message nested too deeply (at most " + std::to_string(kMaxMessageDepth) + " levels)";
                break;
            case ']':
            case '}':
                // The count is unsigned: without the guard, "]][" would wrap it and be refused as
                // too deep.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace parvula
