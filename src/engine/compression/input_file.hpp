#pragma once
// A queued input, opened for reading when its turn comes. Tools are handed the open file
// rather than its name, so a name is never read as anything but that one file ("%d" is no
// image sequence, "-x" no option, "http:" no protocol), and what was checked is what is read.
#include <cstdint>
#include <string>

#include "engine/os/unique_fd.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// Opens `path` (links followed) for reading. It must be a regular file now: a folder, a
// pipe or a device put in its place since it was queued fails at once, with
// kNotARegularFile, without being opened for reading (a pipe would block,
// a device may act on being opened). A missing or unreadable file fails with its io error.
Result<UniqueFd> open_input(const std::string& path);

// The length in bytes of an opened input as it is now, measured on the open file itself. A
// file that is not a regular one fails with kNotARegularFile.
Result<std::uint64_t> input_length(int fd);

// The name by which a child process that has the file as descriptor 3 reopens it.
inline constexpr const char* kChildInputName = "/proc/self/fd/3";

}  // namespace parvula
