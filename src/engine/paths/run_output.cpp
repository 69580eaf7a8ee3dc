#include "engine/paths/run_output.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/os/file_copy.hpp"
#include "engine/os/private_folder.hpp"
#include "engine/paths/output_path.hpp"
#include "engine/paths/unfinished_work.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

std::string scratch_name(std::size_t index, std::string_view extension) {
    return std::to_string(index) + "." + std::string(extension);
}

// The n-th alternative to a result's file name, by the numbering of the path rules:
// "a.jpg" → "a_1.jpg".
std::string numbered(std::string_view name, unsigned n) {
    auto ext = extension_of(name);
    if (!ext) return std::string(name) + "_" + std::to_string(n);
    return numbered_name(name.substr(0, name.size() - ext->size() - 1), n, *ext);
}

// Opens (creating when missing) each folder of `folders` below `from`, never following a
// link: a link planted in the output tree cannot carry a result out of it.
Result<UniqueFd> open_folders_below(int from, std::string_view folders) {
    UniqueFd current(fcntl(from, F_DUPFD_CLOEXEC, 0));
    if (!current) return fail(Error::io(errno));
    while (!folders.empty()) {
        auto slash = folders.find('/');
        auto name = std::string(folders.substr(0, slash));
        folders = slash == std::string_view::npos ? std::string_view() : folders.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") return fail(Error::io(EINVAL));
        if (mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::io(errno));
        UniqueFd next(openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return fail(Error::io(errno == ELOOP ? ENOTDIR : errno));
        current = std::move(next);
    }
    return current;
}

// Copies the data of `from` (see copy_file_data) into a new file `name` in `folder`, which
// must not exist yet. A copy that fails leaves no file.
Result<void> copy_into_new_file(int from, int folder, const std::string& name,
                                std::optional<std::uint64_t> length) {
    UniqueFd out(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(Error::io(errno));
    auto copied = copy_file_data(from, out.get(), length);
    int closed = close(out.release());  // a full disk may only show here
    if (!copied || closed != 0) {
        Error failed = !copied ? std::move(copied.error()) : Error::io(errno);
        unlinkat(folder, name.c_str(), 0);  // ours: created exclusively above
        return fail(std::move(failed));
    }
    return {};
}

// Puts the scratch file at `name` in `folder` unless something is there already:
// EEXIST then. Tries an atomic rename that refuses to replace, then a hard link, then
// (across file systems, or where neither is supported) an exclusive copy.
Result<void> move_without_replacing(int work, const std::string& scratch, int folder,
                                    const std::string& name) {
    if (renameat2(work, scratch.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EXDEV) return fail(Error::io(e));
    if (e != EXDEV) {
        if (linkat(work, scratch.c_str(), folder, name.c_str(), 0) == 0) {
            unlinkat(work, scratch.c_str(), 0);
            return {};
        }
        e = errno;
        if (e != EPERM && e != EOPNOTSUPP && e != EXDEV) return fail(Error::io(e));
    }
    UniqueFd in(openat(work, scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return fail(Error::io(errno));
    auto copied = copy_into_new_file(in.get(), folder, name, std::nullopt);
    if (!copied) return copied;
    unlinkat(work, scratch.c_str(), 0);
    return {};
}

}  // namespace

void remove_work_folder_at(int fd, const std::string& folder) {
    clear_folder_at(fd, 1);  // scratch files, and a folder one level down should one be there
    rmdir(folder.c_str());
}

Result<RunOutput> RunOutput::open(const std::string& root) {
    UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return fail(Error::io(errno));
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string work = base + (base == "/" ? "" : "/") + std::string(kWorkFolderPrefix) + "XXXXXX";
    if (!mkdtemp(work.data())) return fail(Error::io(errno));
    UniqueFd work_fd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work_fd) {
        int e = errno;
        rmdir(work.c_str());
        return fail(Error::io(e));
    }
    // Locked before it is recorded: a start that finds it in the record finds it held.
    UniqueFd lock_fd(openat(work_fd.get(), std::string(kWorkLockName).c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_fd || flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        if (lock_fd) unlinkat(work_fd.get(), std::string(kWorkLockName).c_str(), 0);
        rmdir(work.c_str());
        return fail(Error::io(e));
    }
    note_work_folder(work);
    return RunOutput(std::move(base), std::move(root_fd), std::move(work), std::move(work_fd), std::move(lock_fd));
}

RunOutput::~RunOutput() {
    if (!work_fd_) return;
    // The lock is let go only once the folder, its lock file with it, is gone.
    remove_work_folder_at(work_fd_.get(), work_path_);
    forget_work_folder(work_path_);
}

std::string RunOutput::scratch_path(std::size_t index, std::string_view extension) const {
    return work_path_ + "/" + scratch_name(index, extension);
}

Result<void> RunOutput::copy_to_scratch(int input_fd, std::size_t index, std::string_view extension,
                                        std::optional<std::uint64_t> length) const {
    return copy_into_new_file(input_fd, work_fd_.get(), scratch_name(index, extension), length);
}

Result<std::uint64_t> RunOutput::scratch_size(std::size_t index, std::string_view extension) const {
    struct stat st;
    if (fstatat(work_fd_.get(), scratch_name(index, extension).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(Error::io(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> RunOutput::sync_scratch(std::size_t index, std::string_view extension) const {
    UniqueFd fd(openat(work_fd_.get(), scratch_name(index, extension).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fsync(fd.get()) != 0) return fail(Error::io(errno));
    return {};
}

Result<std::string> RunOutput::place(std::size_t index, std::string_view extension,
                                     const std::string& wanted) const {
    auto name_view = file_name_of(wanted);
    if (name_view.empty()) return fail(Error::io(EINVAL));
    std::string name(name_view);
    std::string folder_text = wanted.substr(0, static_cast<std::size_t>(name_view.data() - wanted.data()));

    // The folders between the output folder and the result.
    UniqueFd folder;
    std::string prefix = root_ == "/" ? "/" : root_ + "/";
    if (wanted.compare(0, prefix.size(), prefix) == 0) {
        auto opened = open_folders_below(root_fd_.get(), std::string_view(folder_text).substr(prefix.size()));
        if (!opened) return fail(opened.error());
        folder = std::move(opened.value());
    } else {
        // Not below the output folder (the path rules never give this): its own folder.
        folder = UniqueFd(::open(folder_text.empty() ? "." : folder_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return fail(Error::io(errno));
    }

    auto scratch = scratch_name(index, extension);
    std::string candidate = name;
    for (unsigned n = 1;; ++n) {
        auto moved = move_without_replacing(work_fd_.get(), scratch, folder.get(), candidate);
        if (moved) return folder_text + candidate;
        if (moved.error().os_errno != EEXIST || n > 100000) return fail(moved.error());
        candidate = numbered(name, n);
    }
}

void RunOutput::discard(std::size_t index, std::string_view extension) const {
    unlinkat(work_fd_.get(), scratch_name(index, extension).c_str(), 0);
}

}  // namespace parvula
