#include "engine/paths/run_output.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <filesystem>

#include <nlohmann/json.hpp>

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

bool all_zero(const char* p, std::size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// Copies bytes [begin, end) of `from` to the same place in `to`. Blocks of zeros are not
// written: where the file system cannot say where holes are, the copy still makes them.
// Returns where the data ended: `end`, or sooner when the file was cut short meanwhile.
Result<off_t, std::error_code> copy_data(int from, int to, off_t begin, off_t end, std::vector<char>& buffer) {
    for (off_t at = begin; at < end;) {
        auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
        ssize_t n = pread(from, buffer.data(), want, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (n == 0) return at;
        if (!all_zero(buffer.data(), static_cast<std::size_t>(n))) {
            for (ssize_t done = 0; done < n;) {
                ssize_t w = pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), at + done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return fail(os_error(errno));
                }
                done += w;
            }
        }
        at += n;
    }
    return end;
}

// Copies the first `length` bytes of `from` (read by offset: its position does not matter)
// into the empty file `to`, data only: the holes of a sparse file stay holes, so a file that
// says it holds gigabytes but holds nothing costs nothing to copy. Never reads past `length`,
// whatever the file has grown to since it was measured.
Result<void, std::error_code> copy_file_data(int from, int to, std::uint64_t length) {
    const auto end = static_cast<off_t>(std::min<std::uint64_t>(length, std::numeric_limits<off_t>::max()));
    std::vector<char> buffer(1 << 20);
    off_t size = end;
    for (off_t at = 0; at < end;) {
        off_t data = lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole from here on
            if (errno != EINVAL && errno != EOPNOTSUPP) return fail(os_error(errno));
            data = at;  // no word about holes: read it all
        }
        if (data >= end) break;
        off_t hole = lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        auto copied = copy_data(from, to, data, hole, buffer);
        if (!copied) return fail(copied.error());
        if (*copied < hole) {  // cut short while we read: the copy ends where the data did
            size = *copied;
            break;
        }
        at = hole;
    }
    // A file that shrank since it was measured is copied as far as it goes.
    struct stat st;
    if (fstat(from, &st) == 0 && st.st_size < size) size = st.st_size;
    if (ftruncate(to, size) != 0) return fail(os_error(errno));
    return {};
}

Result<void, std::error_code> copy_whole_file(int from, int to) {
    struct stat st;
    if (fstat(from, &st) != 0) return fail(os_error(errno));
    return copy_file_data(from, to, static_cast<std::uint64_t>(st.st_size));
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
    auto copied = copy_whole_file(in.get(), out.get());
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

// One line of the record: a work folder and the process that made it.
struct WorkEntry {
    long long pid = 0;
    std::string folder;  // the path's exact bytes
    bool operator==(const WorkEntry&) const = default;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string record_line(const WorkEntry& entry) {
    nlohmann::ordered_json j;
    j["pid"] = entry.pid;
    if (is_valid_utf8(entry.folder)) j["folder"] = entry.folder;
    else j["folder_hex"] = to_hex(entry.folder);
    return j.dump();  // control characters, a newline among them, come out escaped
}

// A line as written above, or in the older "<pid> <folder>" form; nothing for a line that
// is neither.
std::optional<WorkEntry> read_record_line(std::string_view line) {
    if (!line.empty() && line.front() == '{') {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return std::nullopt;
        auto pid = j.find("pid");
        if (pid == j.end() || !pid->is_number_integer()) return std::nullopt;
        WorkEntry entry{pid->get<long long>(), {}};
        if (auto folder = j.find("folder"); folder != j.end() && folder->is_string()) {
            entry.folder = folder->get<std::string>();
        } else if (auto hex = j.find("folder_hex"); hex != j.end() && hex->is_string()) {
            auto bytes = from_hex(hex->get<std::string>());
            if (!bytes) return std::nullopt;
            entry.folder = std::move(*bytes);
        } else {
            return std::nullopt;
        }
        if (entry.folder.empty()) return std::nullopt;
        return entry;
    }
    auto space = line.find(' ');
    if (space == 0 || space == std::string_view::npos || space + 1 == line.size()) return std::nullopt;
    long long pid = 0;
    auto digits = line.substr(0, space);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return WorkEntry{pid, std::string(line.substr(space + 1))};
}

// Rewrites the record under an exclusive lock: `change` gets its entries and edits them.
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
    std::vector<WorkEntry> entries;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        auto line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        if (auto entry = read_record_line(line)) entries.push_back(std::move(*entry));
    }
    change(entries);
    std::string out;
    for (const auto& e : entries) out += record_line(e) + "\n";
    // Written over the old text, then cut to length: a crash in between leaves lines that
    // cannot be read, which are dropped, rather than no record.
    if (pwrite(fd.get(), out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()))
        (void)!ftruncate(fd.get(), static_cast<off_t>(out.size()));
}

bool process_runs(long long pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Takes the lock of the work folder open at `folder_fd`, without waiting. `taken` is set when
// it was taken (the descriptor then holds it); `has_lock_file` says whether there is a lock to
// take at all: a folder of an older version has none.
struct LockAttempt {
    bool has_lock_file = false;
    bool taken = false;
    UniqueFd fd;
};

LockAttempt try_lock_work_folder(int folder_fd) {
    LockAttempt attempt;
    // Non-blocking, no link followed: whatever sits at the name, opening it cannot hang.
    UniqueFd fd(openat(folder_fd, std::string(kWorkLockName).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd) {
        // Anything but a missing file or a link in its place: cannot be judged, so kept.
        attempt.has_lock_file = errno != ENOENT && errno != ELOOP;
        return attempt;
    }
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return attempt;
    attempt.has_lock_file = true;
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return attempt;
    }
    attempt.taken = true;
    attempt.fd = std::move(fd);
    return attempt;
}

// Opens a recorded work folder if it still is one: a real folder (not a link) of ours, named
// as work folders are. Anything else is not ours to touch.
UniqueFd open_work_folder(const std::string& folder) {
    auto name = file_name_of(folder);
    if (name.substr(0, kWorkFolderPrefix.size()) != kWorkFolderPrefix) return {};
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_uid != getuid()) return {};
    return fd;
}

// Deletes the work folder open at `fd`, whose path is `folder`, with what it holds. No link in
// it is followed.
void remove_work_folder_at(int fd, const std::string& folder) {
    clear_folder_at(fd, 1);  // scratch files, and HEIC decodings' folders one level down
    rmdir(folder.c_str());
}

// Deletes one of this process's own work folders.
void remove_work_folder(const std::string& folder) {
    if (auto fd = open_work_folder(folder)) remove_work_folder_at(fd.get(), folder);
}

// Clean-up at start of one recorded folder; false when its entry stays recorded: the folder
// is a live run's.
bool settle_leftover(const WorkEntry& entry) {
    auto fd = open_work_folder(entry.folder);
    if (!fd) return true;  // gone, or no longer a work folder of ours: nothing to do
    auto lock = try_lock_work_folder(fd.get());
    if (lock.has_lock_file && !lock.taken) return false;  // its run holds it
    // Made by an older version, without a lock: its process decides. (The pid may be another's
    // by now, or not be seen from here; keeping a folder too long is the lesser harm.)
    if (!lock.has_lock_file && entry.pid != getpid() && process_runs(entry.pid)) return false;
    remove_work_folder_at(fd.get(), entry.folder);  // with the lock held, when there is one
    return true;
}

void note_work_folder(const std::string& folder) {
    std::lock_guard lock(record_mutex);
    our_work_folders.insert(folder);
    edit_record([&](std::vector<WorkEntry>& entries) { entries.push_back({getpid(), folder}); });
}

void forget_work_folder(const std::string& folder) {
    std::lock_guard lock(record_mutex);
    our_work_folders.erase(folder);
    WorkEntry ours{getpid(), folder};
    edit_record([&](std::vector<WorkEntry>& entries) { std::erase(entries, ours); });
}

}  // namespace

void set_work_record_file(std::string path) {
    std::lock_guard lock(record_mutex);
    record_file = std::move(path);
}

void discard_unfinished_work() {
    std::lock_guard lock(record_mutex);
    for (const auto& folder : our_work_folders) remove_work_folder(folder);
    const pid_t self = getpid();
    edit_record([&](std::vector<WorkEntry>& entries) {
        std::erase_if(entries, [&](const WorkEntry& e) { return e.pid == self && our_work_folders.count(e.folder) > 0; });
    });
    our_work_folders.clear();
}

void clean_unfinished_work() {
    std::lock_guard lock(record_mutex);
    edit_record([](std::vector<WorkEntry>& entries) {
        std::erase_if(entries, [](const WorkEntry& e) {
            // This process's own folders are left to it.
            if (our_work_folders.count(e.folder) > 0) return false;
            return settle_leftover(e);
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
    // Locked before it is recorded: a start that finds it in the record finds it held.
    UniqueFd lock_fd(openat(work_fd.get(), std::string(kWorkLockName).c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_fd || flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        if (lock_fd) unlinkat(work_fd.get(), std::string(kWorkLockName).c_str(), 0);
        rmdir(work.c_str());
        return fail(os_error(e));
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

Result<void, std::error_code> RunOutput::copy_to_scratch(int input_fd, std::size_t index, std::string_view extension,
                                                         std::optional<std::uint64_t> length) const {
    auto name = scratch_name(index, extension);
    UniqueFd out(openat(work_fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(os_error(errno));
    auto copied = length ? copy_file_data(input_fd, out.get(), *length) : copy_whole_file(input_fd, out.get());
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

Result<void, std::error_code> RunOutput::sync_scratch(std::size_t index, std::string_view extension) const {
    UniqueFd fd(openat(work_fd_.get(), scratch_name(index, extension).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fsync(fd.get()) != 0) return fail(os_error(errno));
    return {};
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
