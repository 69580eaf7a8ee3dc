#pragma once
// The desktop's own Trash (as freedesktop.org desktops share it), through GIO: the
// home Trash ($XDG_DATA_HOME/Trash) for files on the home's file system, the drive's own
// ($topdir/.Trash/$uid or $topdir/.Trash-$uid) for others. GIO writes the entry and its
// .trashinfo (the original path and the deletion date); this finds the entry again, so that
// the file can be put back.
#include <sys/types.h>

#include <string>

#include "engine/types/result.hpp"

namespace parvula {

// A file in the Trash, and how to recognise it there: a move into the Trash is a rename, so
// the file keeps its device and inode.
struct TrashedFile {
    std::string original_path;
    std::string trash_file;  // <trash>/files/NAME
    std::string trash_info;  // <trash>/info/NAME.trashinfo
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const TrashedFile&) const = default;
};

// Moves the file at `path` (not followed if it is a link) to its Trash. The error is a
// sentence for people saying why the Trash did not take it ("This drive has no Trash").
Result<TrashedFile> move_to_trash(const std::string& path);

// Moves a trashed file back to its original path, never over anything that is there, and
// removes its Trash entry with its .trashinfo. The error is a sentence for people ("The
// original is no longer in the Trash").
Result<void> restore_from_trash(const TrashedFile& item);

inline constexpr const char* kNoLongerInTrash = "The original is no longer in the Trash";

}  // namespace parvula
