#include "engine/os/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <gio/gio.h>

#include "engine/os/unique_fd.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The top folder of the file system holding `folder`: the last folder upwards on the same device.
std::string mount_top(std::string folder, dev_t device) {
    while (folder != "/" && folder != ".") {
        auto up = parent_of(folder);
        struct stat st;
        if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        folder = up;
    }
    return folder;
}

// The Trash folders GIO may have used for a file on `device` in `folder`: the home Trash,
// then the drive's own two.
std::vector<std::string> trash_folders(const std::string& folder, dev_t device) {
    std::vector<std::string> out{std::string(g_get_user_data_dir()) + "/Trash"};
    auto top = mount_top(folder, device);
    std::string base = top == "/" ? "" : top;
    out.push_back(base + "/.Trash/" + std::to_string(getuid()));
    out.push_back(base + "/.Trash-" + std::to_string(getuid()));
    return out;
}

bool is_file(int folder_fd, const std::string& name, dev_t device, ino_t inode) {
    struct stat st;
    return fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device &&
           st.st_ino == inode;
}

// The name under <trash>/files of the file with this device and inode. GIO names an entry
// after the file ("a.jpg", then "a.2.jpg" or "a.jpg.2"...), so entries whose .trashinfo
// starts like the file's name are looked at first, then every entry.
std::optional<std::string> find_entry(const std::string& trash, const std::string& name, dev_t device, ino_t inode) {
    UniqueFd files(open((trash + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!files) return std::nullopt;
    auto stem = file_stem_of(name).value_or(std::string_view(name));
    for (bool everything : {false, true}) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir((trash + (everything ? "/files" : "/info")).c_str()), closedir);
        if (!dir) continue;
        while (auto* e = readdir(dir.get())) {
            std::string entry = e->d_name;
            if (entry == "." || entry == "..") continue;
            if (!everything) {
                if (entry.size() <= kInfoSuffix.size() || !entry.ends_with(kInfoSuffix) || !entry.starts_with(stem))
                    continue;
                entry.resize(entry.size() - kInfoSuffix.size());
            }
            if (is_file(files.get(), entry, device, inode)) return entry;
        }
    }
    return std::nullopt;
}

std::string reason_for(const GError* error) {
    if (error && error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_NOT_SUPPORTED: return "its drive has no Trash";
            case G_IO_ERROR_PERMISSION_DENIED: return "there is no permission to move it to the Trash";
            case G_IO_ERROR_READ_ONLY: return "its drive is read-only";
            case G_IO_ERROR_NO_SPACE: return "the Trash's drive is full";
            default: break;
        }
    }
    return std::string("the Trash could not take it (") + (error ? error->message : "unknown error") + ")";
}

}  // namespace

Result<TrashedFile> move_to_trash(const std::string& path) {
    struct stat before;
    if (lstat(path.c_str(), &before) != 0)
        return fail(Error::command("it could not be read (" + Error::io(errno).text() + ")"));

    // The local file system itself, never a desktop service's stand-in: the same on a
    // desktop as in a bare session.
    GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        auto reason = reason_for(error);
        g_clear_error(&error);
        return fail(Error::command(std::move(reason)));
    }

    const std::string name(file_name_of(path));
    for (const auto& trash : trash_folders(parent_of(path), before.st_dev)) {
        if (auto entry = find_entry(trash, name, before.st_dev, before.st_ino))
            return TrashedFile{path, trash + "/files/" + *entry, trash + "/info/" + *entry + std::string(kInfoSuffix),
                               before.st_dev, before.st_ino};
    }
    // In the Trash, but not in any of the places desktops look: it cannot be put back from here.
    return fail(Error::command("it went to the Trash, but its place there could not be found"));
}

Result<void> restore_from_trash(const TrashedFile& item) {
    const char* from = item.trash_file.c_str();
    const char* to = item.original_path.c_str();
    struct stat st;
    if (lstat(from, &st) != 0 || st.st_dev != item.device || st.st_ino != item.inode)
        return fail(Error::command(kNoLongerInTrash));
    int e = 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        e = errno;
        // No atomic refusal on this file system: a link refuses an existing name just as well.
        if ((e == EINVAL || e == ENOSYS) && linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0) {
            unlink(from);
            e = 0;
        } else if (e == EINVAL || e == ENOSYS) {
            e = errno;
        }
    }
    switch (e) {
        case 0: break;
        case EEXIST: return fail(Error::command("Another file now has the original's name"));
        case ENOENT: return fail(Error::command("The original's folder is no longer there"));
        default: return fail(Error::command("It could not be moved back: " + Error::io(e).text()));
    }
    unlink(item.trash_info.c_str());
    return {};
}

}  // namespace parvula
