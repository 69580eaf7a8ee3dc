/*
 * Walks a folder tree by recursion: walk() lists one open folder and passes each entry to visit(),
 * which describes it, tells the visitor and calls walk() again for a subfolder the visitor agrees
 * to enter. All levels share the one string path_, so each cuts it back to its own prefix before
 * adding a name. Errors travel up as errno values, and 0 means finished or stopped.
 */
#include "engine/os/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace parvula {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool is_dot_entry(std::string_view name) { return name == "." || name == ".."; }

class Walker {
public:
    Walker(std::string path, TreeVisitor& visitor, WalkMode mode)
        : path_(std::move(path)), visitor_(visitor), mode_(mode) {}

    // The folder open at dir_fd (taken over), whose path is path_.
    int walk(int dir_fd, int depth) {
        std::unique_ptr<DIR, DirCloser> dir(fdopendir(dir_fd));
        // fdopendir takes the descriptor over only when it succeeds, so a failure closes it here,
        // after errno is saved from what close may do to it.
        if (!dir) {
            int e = errno;
            close(dir_fd);
            return e;
        }
        if (path_.empty() || path_.back() != '/') path_ += '/';
        const auto prefix = path_.size();
        const int folder = dirfd(dir.get());

        if (mode_ == WalkMode::clear) {
            // Deleting entries while readdir is still going could make it miss some, hence the
            // full list first.
            std::vector<std::string> names;
            while (dirent* entry = readdir(dir.get()))
                if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
            for (const auto& name : names) {
                if (visitor_.stopped()) return 0;
                visit(folder, name.c_str(), prefix, depth);
            }
            return 0;
        }

        for (;;) {
            // readdir returns null both at the end and on an error; only an errno cleared
            // beforehand tells them apart.
            errno = 0;
            dirent* entry = readdir(dir.get());
            int read_error = errno;
            if (!entry && read_error == 0) return 0;
            if (entry && is_dot_entry(entry->d_name)) continue;
            if (visitor_.stopped()) return 0;
            if (!entry) return read_error;
            if (int e = visit(folder, entry->d_name, prefix, depth)) return e;
        }
    }

private:
    // One entry of the folder open at `folder`; path_ holds that folder's path and a '/'
    // up to `prefix`.
    int visit(int folder, const char* name, std::size_t prefix, int depth) {
        struct stat st;
        if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        path_.resize(prefix);
        path_ += name;
        // entry.path refers to path_ itself, so a visitor that keeps the path must copy it.
        const TreeEntry entry{folder, name, path_, st, depth};
        if (!S_ISDIR(st.st_mode)) {
            visitor_.file(entry);
            return 0;
        }
        if (!visitor_.enter(entry)) return 0;
        int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A stop inside the subfolder also comes back as 0: left() still runs, and the parent asks
        // stopped() before its next entry.
        int error = sub < 0 ? errno : walk(sub, depth + 1);
        if (error != 0 && mode_ == WalkMode::look) return error;
        path_.resize(prefix + std::strlen(name));  // the subfolder's walk lengthened it
        visitor_.left(entry);
        return 0;
    }

    std::string path_;
    TreeVisitor& visitor_;
    WalkMode mode_;
};

}  // namespace

int walk_tree(int folder_fd, std::string path, TreeVisitor& visitor, WalkMode mode) {
    return Walker(std::move(path), visitor, mode).walk(folder_fd, 0);
}

}  // namespace parvula
