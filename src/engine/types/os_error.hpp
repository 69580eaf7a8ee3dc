#pragma once
#include <string>
#include <system_error>

namespace parvula {

// An errno value as an error code.
inline std::error_code os_error(int errno_value) { return {errno_value, std::generic_category()}; }

// The operating system's text for an error: its description and its number,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int errno_value);

}  // namespace parvula
