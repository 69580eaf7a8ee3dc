#include "engine/compression/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace parvula {

Result<UniqueFd> open_input(const std::string& path) {
    auto io_error = [](int e) { return fail(Error::io(e)); };
    // A path-only descriptor looks at the file without opening it for reading.
    UniqueFd where(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!where) return io_error(errno);
    struct stat st;
    if (fstat(where.get(), &st) != 0) return io_error(errno);
    if (!S_ISREG(st.st_mode)) return fail(Error::invalid(kNotARegularFile));
    // Reopening through the descriptor reads the very file that was checked.
    std::string self = "/proc/self/fd/" + std::to_string(where.get());
    UniqueFd file(open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!file) return io_error(errno);
    return file;
}

Result<std::uint64_t> input_length(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(Error::io(errno));
    if (!S_ISREG(st.st_mode)) return fail(Error::invalid(kNotARegularFile));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace parvula
