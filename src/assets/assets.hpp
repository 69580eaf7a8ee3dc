#pragma once
// The page compiled into the executable: a table from asset path ("/index.html") to its
// Brotli-compressed content and MIME type, generated at build time from the page build; and
// the shell's page script, compressed the same way.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parvula::assets {

struct Asset {
    std::string_view path;        // "/assets/index-1a2b3c.js"
    std::string_view mime_type;   // the Content-Type to serve it with
    std::string_view compressed;  // Brotli stream
    std::size_t size;             // length once decompressed
};

// Every embedded asset, sorted by path.
std::span<const Asset> all();

// The asset stored under exactly this path.
const Asset* find(std::string_view path);

// What a page request for `path` is served: the path itself, else the path with ".html"
// appended, else "/index.html" (so that the page's own routes such as "/dashboard" load it).
// Null only when the table holds no index.html.
const Asset* lookup(std::string_view path);

// The asset's content; nothing when the stored stream is damaged.
std::optional<std::string> decompress(const Asset& asset);

// SHA-256 of the script bundle in content-security-policy form ('sha256-…'); recorded, unused.
std::string_view script_hash();

// The shell's page script (ui/page-script/), which the shell injects into the page; it is not
// one of the page's assets and is never served.
const Asset& page_script();

namespace detail {
extern const Asset kPageScript;
extern const Asset kTable[];
extern const std::size_t kTableSize;
extern const char kScriptHash[];
}  // namespace detail

}  // namespace parvula::assets
