/*
 * Picks a content type from the last extension of a path, ignoring case, and falls back to plain
 * bytes for anything it does not know.
 */
#pragma once
// Content types of the page's files, by extension. Shared by the build-time embed tool and
// nothing else: the table stores the type next to each file.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace parvula::assets {

inline std::string_view mime_type_for(std::string_view path) {
    struct Type {
        std::string_view ext, mime;
    };
    // Extensions are in lower case with their dot, the form the lookup compares; a new entry must
    // follow it.
    static constexpr Type kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
    };
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
    // slash at 5, so the file has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Only the last part counts: "app.min.js" gives ".js".
    std::string ext(path.substr(dot));
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 127 can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& t : kTypes)
        if (t.ext == ext) return t.mime;
    return "application/octet-stream";
}

}  // namespace parvula::assets
