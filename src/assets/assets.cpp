/*
 * Serves the embedded files from a sorted table: a path is resolved to an entry, and the entry's
 * content is unpacked anew on each call to decompress.
 */
#include "assets/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace parvula::assets {

std::span<const Asset> all() { return {detail::kTable, detail::kTableSize}; }

const Asset* find(std::string_view path) {
    // Binary search: the table must be sorted by the same byte order as this comparison, or
    // existing paths are missed.
    auto table = all();
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const Asset& a, std::string_view p) { return a.path < p; });
    return it != table.end() && it->path == path ? &*it : nullptr;
}

const Asset* lookup(std::string_view path) {
    if (const Asset* a = find(path)) return a;
    // "/about" tries "/about", then "/about.html", then "/index.html"; a missing script therefore
    // also gets the index page.
    if (const Asset* a = find(std::string(path) + ".html")) return a;
    return find("/index.html");
}

std::optional<std::string> decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    // Holds the buffer's capacity going in and the bytes written coming out, so a stream shorter
    // than the recorded size is refused too.
    size_t out_size = out.size();
    auto status = BrotliDecoderDecompress(asset.compressed.size(),
                                          reinterpret_cast<const uint8_t*>(asset.compressed.data()), &out_size,
                                          reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) return std::nullopt;
    return out;
}

std::string_view script_hash() { return detail::kScriptHash; }

const Asset& page_script() { return detail::kPageScript; }

}  // namespace parvula::assets
