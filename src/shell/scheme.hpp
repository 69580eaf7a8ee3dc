#pragma once
// The page's own URI scheme: parvula://localhost/<path> serves the embedded page assets.
#include <string>

#include "shell/compat.hpp"

namespace parvula::shell {

inline constexpr const char* kScheme = "parvula";
inline constexpr const char* kPageOrigin = "parvula://localhost";

// Registers the scheme on `context` and marks it secure, so the page is a secure context.
void register_page_scheme(WebKitWebContext* context);

// The page's address for an embedded asset path ("index.html").
std::string page_uri(const std::string& asset);

}  // namespace parvula::shell
