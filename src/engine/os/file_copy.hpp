#pragma once
// Copying a file's data between two open descriptors, holes left as holes: a sparse file of
// gigabytes costs no more disk than what it really holds. Only descriptor calls are used
// (lseek, copy_file_range, pread, pwrite, fstat, ftruncate), so a sealed photo worker can copy too.
#include <cstdint>
#include <optional>

#include "engine/types/error.hpp"
#include "engine/types/result.hpp"

namespace parvula {

// Copies the first `length` bytes of `from` (all it holds now when no length is given; read
// by offset, so its position does not matter) into the empty file `to`, and returns the size
// the copy has. Never reads past `length`, whatever the file has grown to since it was
// measured; a file cut short meanwhile is copied as far as it goes, and the size says so.
Result<std::uint64_t> copy_file_data(int from, int to,
                                     std::optional<std::uint64_t> length = std::nullopt);

}  // namespace parvula
