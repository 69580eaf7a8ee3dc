#include "engine/paths/run_output.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include <filesystem>

#include "engine/os/private_folder.hpp"
#include "engine/paths/output_path.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

std::error_code os_error(int e) { return {e, std::generic_category()}; }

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
Result<UniqueFd, std::error_code> open_folders_below(int from, std::string_view folders) {
    UniqueFd current(fcntl(from, F_DUPFD_CLOEXEC, 0));
    if (!current) return fail(os_error(errno));
    while (!folders.empty()) {
        auto slash = folders.find('/');
        auto name = std::string(folders.substr(0, slash));
        folders = slash == std::string_view::npos ? std::string_view() : folders.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") return fail(os_error(EINVAL));
        if (mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error(errno));
        UniqueFd next(openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return fail(os_error(errno == ELOOP ? ENOTDIR : errno));
        current = std::move(next);
    }
    return current;
}

Result<void, std::error_code> copy_bytes(int from, int to) {
    for (;;) {
        ssize_t n = sendfile(to, from, nullptr, 1 << 30);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EINVAL && errno != ENOSYS) return fail(os_error(errno));
            break;  // this pair of files cannot use sendfile: copy through a buffer
        }
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = read(from, buffer.data(), buffer.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(os_error(errno));
            }
            done += w;
        }
    }
}

// Puts the scratch file at `name` in `folder` unless something is there already:
// EEXIST then. Tries an atomic rename that refuses to replace, then a hard link, then
// (across file systems, or where neither is supported) an exclusive copy.
Result<void, std::error_code> move_without_replacing(int work, const std::string& scratch, int folder,
                                                     const std::string& name) {
    if (renameat2(work, scratch.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return {};
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EXDEV) return fail(os_error(e));
    if (e != EXDEV) {
        if (linkat(work, scratch.c_str(), folder, name.c_str(), 0) == 0) {
            unlinkat(work, scratch.c_str(), 0);
            return {};
        }
        e = errno;
        if (e != EPERM && e != EOPNOTSUPP && e != EXDEV) return fail(os_error(e));
    }
    UniqueFd in(openat(work, scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return fail(os_error(errno));
    UniqueFd out(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(os_error(errno));
    auto copied = copy_bytes(in.get(), out.get());
    int closed = close(out.release());  // a full disk may only show here
    if (copied && closed != 0) copied = fail(os_error(errno));
    if (!copied) {
        unlinkat(folder, name.c_str(), 0);  // ours: created exclusively above
        return copied;
    }
    unlinkat(work, scratch.c_str(), 0);
    return {};
}

// --- the record of work folders -------------------------------------------------------------

std::mutex record_mutex;  // with the file lock below: threads of this process, and processes
std::string record_file;
std::set<std::string> our_work_folders;

const std::string& record_path() {
    if (record_file.empty()) {
        const passwd* user = getpwuid(getuid());
        std::string home = user && user->pw_dir ? user->pw_dir : "/tmp";
        record_file = home + "/.cache/parvula/unfinished-work";
    }
    return record_file;
}

// Rewrites the record under an exclusive lock: `change` gets its lines and edits them.
template <class Change>
void edit_record(Change change) {
    const auto& path = record_path();
    auto slash = path.rfind('/');
    if (slash != std::string::npos) {
        std::error_code ec;
        std::filesystem::create_directories(path.substr(0, slash), ec);
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || flock(fd.get(), LOCK_EX) != 0) return;  // without a record, only the clean-up at quit
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    change(lines);
    std::string out;
    for (auto& l : lines) out += l + "\n";
    if (ftruncate(fd.get(), 0) == 0) (void)!pwrite(fd.get(), out.data(), out.size(), 0);
}

std::string record_line(pid_t pid, const std::string& folder) { return std::to_string(pid) + " " + folder; }

// Deletes a work folder found in the record, if it still is one: a real folder (not a link)
// of ours, named as work folders are.
void remove_work_folder(const std::string& folder) {
    auto name = file_name_of(folder);
    if (name.substr(0, kWorkFolderPrefix.size()) != kWorkFolderPrefix) return;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_uid != getuid()) return;
    remove_private_folder(folder);
}

void note_work_folder(const std::string& folder) {
    std::lock_guard lock(record_mutex);
    our_work_folders.insert(folder);
    edit_record([&](std::vector<std::string>& lines) { lines.push_back(record_line(getpid(), folder)); });
}

void forget_work_folder(const std::string& folder) {
    std::lock_guard lock(record_mutex);
    our_work_folders.erase(folder);
    auto line = record_line(getpid(), folder);
    edit_record([&](std::vector<std::string>& lines) { std::erase(lines, line); });
}

}  // namespace

void set_work_record_file(std::string path) {
    std::lock_guard lock(record_mutex);
    record_file = std::move(path);
}

void discard_unfinished_work() {
    std::lock_guard lock(record_mutex);
    for (const auto& folder : our_work_folders) remove_work_folder(folder);
    std::set<std::string> lines;
    for (const auto& folder : our_work_folders) lines.insert(record_line(getpid(), folder));
    edit_record([&](std::vector<std::string>& l) { std::erase_if(l, [&](auto& x) { return lines.count(x) > 0; }); });
    our_work_folders.clear();
}

void clean_unfinished_work() {
    std::lock_guard lock(record_mutex);
    edit_record([](std::vector<std::string>& lines) {
        std::erase_if(lines, [](const std::string& line) {
            auto space = line.find(' ');
            if (space == std::string::npos) return true;
            pid_t owner = static_cast<pid_t>(std::atol(line.substr(0, space).c_str()));
            // A folder whose process still runs is that process's business.
            if (owner > 0 && owner != getpid() && (kill(owner, 0) == 0 || errno == EPERM)) return false;
            remove_work_folder(line.substr(space + 1));
            return true;
        });
    });
}

Result<RunOutput, std::error_code> RunOutput::open(const std::string& root) {
    UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return fail(os_error(errno));
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string work = base + (base == "/" ? "" : "/") + std::string(kWorkFolderPrefix) + "XXXXXX";
    if (!mkdtemp(work.data())) return fail(os_error(errno));
    UniqueFd work_fd(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work_fd) {
        int e = errno;
        rmdir(work.c_str());
        return fail(os_error(e));
    }
    note_work_folder(work);
    return RunOutput(std::move(base), std::move(root_fd), std::move(work), std::move(work_fd));
}

RunOutput::~RunOutput() {
    if (!work_fd_) return;
    clear_folder_at(work_fd_.get(), 1);  // our files, and HEIC decodings' folders one level down
    rmdir(work_path_.c_str());
    forget_work_folder(work_path_);
}

std::string RunOutput::scratch_path(std::size_t index, std::string_view extension) const {
    return work_path_ + "/" + scratch_name(index, extension);
}

Result<void, std::error_code> RunOutput::copy_to_scratch(int input_fd, std::size_t index,
                                                         std::string_view extension) const {
    auto name = scratch_name(index, extension);
    UniqueFd out(openat(work_fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(os_error(errno));
    auto copied = copy_bytes(input_fd, out.get());
    int closed = close(out.release());
    if (copied && closed != 0) copied = fail(os_error(errno));
    if (!copied) unlinkat(work_fd_.get(), name.c_str(), 0);
    return copied;
}

Result<std::uint64_t, std::error_code> RunOutput::scratch_size(std::size_t index, std::string_view extension) const {
    struct stat st;
    if (fstatat(work_fd_.get(), scratch_name(index, extension).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(os_error(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string, std::error_code> RunOutput::place(std::size_t index, std::string_view extension,
                                                      const std::string& wanted) const {
    auto name_view = file_name_of(wanted);
    if (name_view.empty()) return fail(os_error(EINVAL));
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
        if (!folder) return fail(os_error(errno));
    }

    auto scratch = scratch_name(index, extension);
    std::string candidate = name;
    for (unsigned n = 1;; ++n) {
        auto moved = move_without_replacing(work_fd_.get(), scratch, folder.get(), candidate);
        if (moved) return folder_text + candidate;
        if (moved.error() != std::errc::file_exists || n > 100000) return fail(moved.error());
        candidate = numbered(name, n);
    }
}

void RunOutput::discard(std::size_t index, std::string_view extension) const {
    unlinkat(work_fd_.get(), scratch_name(index, extension).c_str(), 0);
}

}  // namespace parvula
