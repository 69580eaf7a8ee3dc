/*
 * Creates the missing folders above an output path; existing ones are no error.
 */
#include <filesystem>

#include "engine/compression/compress.hpp"

namespace parvula {

Result<void> create_output_parent(const std::string& output_path) {
    auto parent = std::filesystem::path(output_path).parent_path();
    // A bare "a.jpg" has an empty parent: nothing to create.
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);  // mode 0777, less the umask
    if (ec) return fail(Error::io(ec));
    return {};
}

}  // namespace parvula
