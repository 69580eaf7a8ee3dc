#include "engine/os/private_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "engine/os/walk.hpp"

namespace parvula {

namespace {

// Deletes every entry it is shown, a folder once it is emptied; folders are walked into down to
// `depth` levels below the first.
class Clearing final : public TreeVisitor {
public:
    explicit Clearing(int depth) : depth_(depth) {}
    void file(const TreeEntry& entry) override { unlinkat(entry.folder, entry.name, 0); }
    bool enter(const TreeEntry& entry) override { return entry.depth < depth_; }
    void left(const TreeEntry& entry) override { unlinkat(entry.folder, entry.name, AT_REMOVEDIR); }

private:
    int depth_;
};

}  // namespace

void clear_folder_at(int folder_fd, int depth) {
    int fd = fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    Clearing clearing(depth);
    walk_tree(fd, {}, clearing, WalkMode::clear);
}

}  // namespace parvula
