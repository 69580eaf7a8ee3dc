#pragma once
// The one walk over a folder tree, for everything that has to see (or clear out) all that is
// below a folder: depth first, a subfolder's entries before its next sibling, each folder in
// the order the file system lists it. Folders are read through descriptors of their own, so
// a deep tree costs no repeated path lookups, and nothing is reached through a link: entries
// are described without following one and subfolders are opened with O_NOFOLLOW, so a link
// is met as an entry of its own, never walked through.
#include <sys/stat.h>

#include <string>

namespace parvula {

// One entry of a folder ("." and ".." are never given).
struct TreeEntry {
    int folder;               // the open folder it is in
    const char* name;         // its name there, exactly as stored
    const std::string& path;  // the walk's path, then "/" and each name down to this entry
    const struct stat& st;    // the entry itself, a link not followed
    int depth;                // 0 for the entries of the walked folder itself
};

class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // Asked before each entry: once it answers true, the walk ends there, as a success.
    virtual bool stopped() { return false; }
    // Each entry that is not a folder: a file, a link, a socket, a pipe or a device.
    virtual void file(const TreeEntry& entry) = 0;
    // Each folder: whether to walk into it.
    virtual bool enter(const TreeEntry&) { return true; }
    // A folder walked into, once its entries are done (when errors are passed over, also one
    // that could not be opened).
    virtual void left(const TreeEntry&) {}
};

enum class WalkMode {
    // Entries are visited as the folder lists them, and the first error (reading a folder,
    // describing an entry, opening a subfolder) ends the walk with it.
    look,
    // For a visitor that deletes what it is shown: each folder's names are read in full before
    // any is visited, and errors are passed over, leaving what could not be read as it is.
    clear,
};

// Walks the folder open at `folder_fd`, which it takes over; `path` names that folder in the
// entries' paths. Returns 0, or the errno that ended the walk.
int walk_tree(int folder_fd, std::string path, TreeVisitor& visitor, WalkMode mode = WalkMode::look);

}  // namespace parvula
