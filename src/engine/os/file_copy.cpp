#include "engine/os/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/types/error.hpp"

namespace parvula {

namespace {

bool all_zero(const char* p, std::size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// How the data is moved: in the kernel until it refuses (or holes cannot be told), then
// through a buffer of ours.
struct Mover {
    bool kernel = true;
    std::vector<char> buffer;
};

// Copies bytes [begin, end) of `from` to the same place in `to`. Blocks of zeros that pass
// through the buffer are not written: where the file system cannot say where holes are, or
// the kernel cannot copy, the copy still makes them. Returns where the data ended: `end`, or
// sooner when the file was cut short meanwhile.
Result<off_t> copy_range(int from, int to, off_t begin, off_t end, Mover& mover) {
    off_t at = begin;
    while (mover.kernel && at < end) {
        loff_t in_at = at, out_at = at;
        ssize_t n = copy_file_range(from, &in_at, to, &out_at,
                                    static_cast<std::size_t>(std::min<off_t>(end - at, off_t{1} << 30)), 0);
        if (n > 0) {
            at += n;
            continue;
        }
        if (n == 0) return at;
        if (errno == EINTR) continue;
        // Across file systems, or where the kernel cannot: the buffer does it.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
            return fail(Error::io(errno));
        mover.kernel = false;
    }
    if (at < end && mover.buffer.empty()) mover.buffer.resize(1 << 20);
    std::vector<char>& buffer = mover.buffer;
    while (at < end) {
        auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
        ssize_t n = pread(from, buffer.data(), want, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::io(errno));
        }
        if (n == 0) return at;
        if (!all_zero(buffer.data(), static_cast<std::size_t>(n))) {
            for (ssize_t done = 0; done < n;) {
                ssize_t w = pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), at + done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return fail(Error::io(errno));
                }
                done += w;
            }
        }
        at += n;
    }
    return end;
}

}  // namespace

Result<std::uint64_t> copy_file_data(int from, int to, std::optional<std::uint64_t> length) {
    struct stat st;
    if (!length) {
        if (fstat(from, &st) != 0) return fail(Error::io(errno));
        length = static_cast<std::uint64_t>(st.st_size);
    }
    const auto end = static_cast<off_t>(std::min<std::uint64_t>(*length, std::numeric_limits<off_t>::max()));
    Mover mover;
    off_t size = end;
    for (off_t at = 0; at < end;) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole from here on
            if (errno != EINVAL && errno != EOPNOTSUPP) return fail(Error::io(errno));
            // No word about holes: all of it is read, and blocks of zeros become holes.
            data = at;
            mover.kernel = false;
        }
        if (data >= end) break;
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole <= data || hole > end) hole = end;
        auto copied = copy_range(from, to, data, hole, mover);
        if (!copied) return fail(copied.error());
        if (*copied < hole) {  // cut short while we read: the copy ends where the data did
            size = *copied;
            break;
        }
        at = hole;
    }
    // A file that shrank since it was measured is copied as far as it goes.
    if (fstat(from, &st) == 0 && st.st_size < size) size = st.st_size;
    if (ftruncate(to, size) != 0) return fail(Error::io(errno));
    return static_cast<std::uint64_t>(size);
}

}  // namespace parvula
