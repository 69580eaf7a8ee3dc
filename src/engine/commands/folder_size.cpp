#include <fcntl.h>

#include <cerrno>

#include "engine/commands/commands.hpp"
#include "engine/os/walk.hpp"
#include "engine/types/error.hpp"

namespace parvula {

namespace {

struct SizeSum final : TreeVisitor {
    void file(const TreeEntry& entry) override {
        if (S_ISREG(entry.st.st_mode)) bytes += static_cast<std::uint64_t>(entry.st.st_size);
    }
    std::uint64_t bytes = 0;
};

}  // namespace

Result<std::uint64_t> get_folder_size(const std::string& folder_path) {
    // The folder itself may be a link to a folder: it is followed here only.
    int fd = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(Error::io(errno));
    SizeSum sum;
    if (int e = walk_tree(fd, folder_path, sum)) return fail(Error::io(e));
    return sum.bytes;
}

}  // namespace parvula
