#include "engine/paths/unfinished_work.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/os/unique_fd.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/types/text.hpp"

namespace parvula {

namespace {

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

// A line as written above; nothing for any other.
std::optional<WorkEntry> read_record_line(std::string_view line) {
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

// Takes the lock of the work folder open at `folder_fd`, without waiting: the descriptor that
// holds it, or an empty one where there is no lock file to take; nothing while a run holds it,
// or when that cannot be judged.
std::optional<UniqueFd> take_work_folder_lock(int folder_fd) {
    // Non-blocking, no link followed: whatever sits at the name, opening it cannot hang.
    UniqueFd fd(openat(folder_fd, std::string(kWorkLockName).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd) {
        // Anything but a missing file or a link in its place: cannot be judged, so kept.
        if (errno != ENOENT && errno != ELOOP) return std::nullopt;
        return UniqueFd();
    }
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return fd;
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

// Deletes one of this process's own work folders.
void remove_work_folder(const std::string& folder) {
    if (auto fd = open_work_folder(folder)) remove_work_folder_at(fd.get(), folder);
}

// Clean-up at start of one recorded folder; false when its entry stays recorded: the folder
// is a live run's.
bool settle_leftover(const WorkEntry& entry) {
    auto fd = open_work_folder(entry.folder);
    if (!fd) return true;  // gone, or no longer a work folder of ours: nothing to do
    auto lock = take_work_folder_lock(fd.get());
    if (!lock) return false;  // its run holds it
    remove_work_folder_at(fd.get(), entry.folder);  // with the lock held
    return true;
}

}  // namespace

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

}  // namespace parvula
