/*
 * Builds the engine's error values and turns them into text. The factories fill the aggregate in
 * its declared order (kind, errno, message, detail), so reordering the fields of Error would break
 * them. An io error carries only its number and gets its words when text() is called; the other
 * kinds carry their words from the start. debug_form and the stream operator both build on text().
 */
#include "engine/types/error.hpp"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace parvula {

namespace {
// "No such file or directory (os error 2)".
std::string os_error_text(int errno_value) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(errno_value, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}
}  // namespace

Error Error::io(int errno_value) { return {ErrorKind::io, errno_value, {}, {}}; }

Error Error::io(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return io(code.value());
    // Numbers of other categories are not errnos, so only the description is kept.
    return command(code.message());
}

Error Error::command(std::string message, std::string detail) {
    return {ErrorKind::command_failed, 0, std::move(message), std::move(detail)};
}

Error Error::invalid(std::string message) { return {ErrorKind::invalid_input, 0, std::move(message), {}}; }

Error Error::unreadable_photo(std::string detail) {
    return {ErrorKind::unreadable_photo, 0, "The photo could not be decoded", std::move(detail)};
}

Error Error::too_many_pixels(std::string detail) {
    return {ErrorKind::too_many_pixels, 0, kTooManyPixels, std::move(detail)};
}

Error Error::stopped() { return {ErrorKind::stopped, 0, kStoppedByUser, {}}; }

std::string Error::text() const {
    if (kind == ErrorKind::io) return os_error_text(os_errno);
    // Message "FFmpeg process failed" with detail "bad header" reads "FFmpeg process failed: bad
    // header".
    return detail.empty() ? message : message + ": " + detail;
}

namespace {
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}
}  // namespace

std::string debug_form(const Error& e) {
    if (e.kind == ErrorKind::io) {
        std::string msg = e.text();
        // Drop the " (os error N)" suffix: the number is shown as its own field.
        if (auto pos = msg.rfind(" (os error "); pos != std::string::npos) msg.resize(pos);
        return "IoError(Os { code: " + std::to_string(e.os_errno) + ", message: " + debug_quoted(msg) + " })";
    }
    // Every kind but io takes this form, a stop included; the detail is left out.
    return "CommandFailed(" + debug_quoted(e.message) + ")";
}

std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.text(); }

}  // namespace parvula
