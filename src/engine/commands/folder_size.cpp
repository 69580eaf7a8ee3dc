#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/commands/commands.hpp"
#include "engine/types/os_error.hpp"

namespace parvula {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Sums the folder open at dir_fd (taken over). Entries are described relative to their
// folder, so a deep tree costs no repeated path lookups.
Result<std::uint64_t, int> folder_size_at(int dir_fd) {
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(dir_fd));
    if (!dir) {
        int e = errno;
        close(dir_fd);
        return fail(e);
    }
    std::uint64_t sum = 0;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) return fail(errno);
            return sum;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        if (S_ISREG(st.st_mode)) {
            sum += static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            int child = openat(dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) return fail(errno);
            auto sub = folder_size_at(child);
            if (!sub) return sub;
            sum += *sub;
        }
    }
}

}  // namespace

Result<std::uint64_t> get_folder_size(const std::string& folder_path) {
    // The folder itself may be a link to a folder: it is followed here only.
    int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    auto sum = folder_size_at(fd);
    if (!sum) return fail(os_error_text(sum.error()));
    return *sum;
}

}  // namespace parvula
