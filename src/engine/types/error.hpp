#pragma once
// The engine's one error: what every failure that crosses a module boundary carries, from a
// failed system call to a refused setting. Its text() is the one line a user is shown.
#include <iosfwd>
#include <string>
#include <system_error>

namespace parvula {

enum class ErrorKind {
    io,                // a system call failed: os_errno says which error
    command_failed,    // a tool, a worker or a step of the work failed: message says how
    invalid_input,     // refused before any work: a setting, path or call that does not read, or a wrong moment
    unreadable_photo,  // the photo's decoder could not read it: detail says why
    too_many_pixels,   // the picture is above the pixel limit
    stopped,           // the work was cut short by a stop request
};

// Reasons of our own, written to be shown as they are.
inline constexpr const char* kStoppedByUser = "Compression stopped by user";
inline constexpr const char* kTooManyPixels = "The picture is larger than 100 megapixels";

struct Error {
    ErrorKind kind = ErrorKind::command_failed;
    int os_errno = 0;     // for io: the errno
    std::string message;  // what failed, in words for people; empty for io (the system's own text is shown)
    // What the tool itself said about it (its first line of error output, the decoder's
    // words), when known. Told beside the message; not part of the debug form.
    std::string detail;

    // A failed system call's errno.
    static Error io(int errno_value);
    // A failed call of the standard library's (std::filesystem): its errno as io.
    static Error io(const std::error_code& code);
    static Error command(std::string message, std::string detail = {});
    static Error invalid(std::string message);
    static Error unreadable_photo(std::string detail);
    static Error too_many_pixels(std::string detail = {});
    static Error stopped();

    // The one line a user is shown: for io the system's description and its number
    // ("No space left on device (os error 28)"), otherwise the message, with the detail
    // after a colon when there is one.
    std::string text() const;
    bool is_stop() const { return kind == ErrorKind::stopped; }

    bool operator==(const Error&) const = default;
};

// "IoError(Os { code: 2, message: \"No such file or directory\" })" for io, otherwise
// "CommandFailed(\"FFmpeg process failed\")": the form the run's log lines use.
std::string debug_form(const Error& e);

// Its text(), for test and log output.
std::ostream& operator<<(std::ostream& out, const Error& e);

}  // namespace parvula
