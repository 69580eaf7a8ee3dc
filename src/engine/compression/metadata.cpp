/*
 * Reads the date from the open descriptor and sets it on the result by path, nanoseconds included.
 */
#include "engine/compression/metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/types/error.hpp"

namespace parvula {

Result<void> keep_modification_time(int input_fd, const std::string& result_path) {
    struct stat st;
    if (fstat(input_fd, &st) != 0) return fail(Error::io(errno));
    // The first entry is the access time, which UTIME_OMIT leaves untouched.
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (utimensat(AT_FDCWD, result_path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return fail(Error::io(errno));
    return {};
}

}  // namespace parvula
