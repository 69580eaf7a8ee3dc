/*
 * Decides which paths and addresses the page may reach. ResolvedPath::resolve walks a path from
 * the root one name at a time, keeping a descriptor on the folder it has reached, and the other
 * methods work relative to that descriptor. FsScope stores grants as real paths and compares the
 * real path of a request with them, so both sides go through resolve first. open hands back the
 * very object that was checked, so a caller can act on it without looking the path up again.
 * url_allowed stands apart and compares text only.
 */
#include "shell/scope.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "engine/types/error.hpp"

namespace parvula::shell {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the system allows

// Compares whole components, so "/a/bc" is not within "/a/b", and a root counts as within itself.
bool is_within(const fs::path& p, const fs::path& root) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

// O_PATH holds a folder without needing read permission on it. O_DIRECTORY has to go with
// O_NOFOLLOW here, since O_PATH and O_NOFOLLOW alone would open a link itself instead of failing.
int open_dir_at(int dir, const char* name) {
    return ::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<std::string> read_link_at(int dir, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        auto n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        // readlinkat cuts a long target without an error, so a full buffer may be incomplete: 256
        // bytes in a buffer of 256 lead to another try with 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

struct Name {
    std::string text;
    bool last_asked;  // the last name of the path as asked for (not one from a link)
};

}  // namespace

ResolvedPath::ResolvedPath(int dir, fs::path real_dir, std::vector<std::string> rest, bool leaf_was_link)
    : dir_(dir), real_dir_(std::move(real_dir)), rest_(std::move(rest)), leaf_was_link_(leaf_was_link) {}

ResolvedPath::~ResolvedPath() {
    if (dir_ >= 0) ::close(dir_);
}

// Leaves -1 behind, so that the descriptor has one owner and is closed once.
ResolvedPath::ResolvedPath(ResolvedPath&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)),
      real_dir_(std::move(other.real_dir_)),
      rest_(std::move(other.rest_)),
      leaf_was_link_(other.leaf_was_link_) {}

Result<ResolvedPath> ResolvedPath::resolve(std::string_view path) {
    auto lexical = FsScope::normalise(path);
    if (!lexical) return fail(Error::invalid("not an absolute path without \"..\""));
    std::deque<Name> todo;
    for (const auto& part : lexical->relative_path()) todo.push_back({part.string(), false});
    if (!todo.empty()) todo.back().last_asked = true;

    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(Error::io(errno));
    fs::path real = "/";
    bool leaf_was_link = false;
    int links = 0;
    auto descend = [&](int next) {
        ::close(dir);
        dir = next;
    };
    while (!todo.empty()) {
        const Name name = todo.front();
        if (name.text.empty() || name.text == ".") {
            todo.pop_front();
            continue;
        }
        if (name.text == "..") {  // only a link's target brings these
            int up = open_dir_at(dir, "..");
            if (up < 0) break;
            descend(up);
            // real holds no links, so its parent is where ".." leads. At the root both stay at
            // "/".
            real = real.parent_path();
            todo.pop_front();
            continue;
        }
        struct stat st;
        // Missing, or beyond what may be searched: the names from here on are still to go.
        if (::fstatat(dir, name.text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            auto target = read_link_at(dir, name.text);
            if (!target) break;
            // The 41st link fails, which also ends links that point at each other.
            if (++links > kMaxLinks) {
                ::close(dir);
                return fail(Error::io(ELOOP));
            }
            todo.pop_front();
            // For "/d/f" where d is a link and f a plain file, this stays false.
            if (name.last_asked) leaf_was_link = true;
            fs::path t(*target);
            std::vector<Name> expanded;
            for (const auto& part : t.relative_path()) expanded.push_back({part.string(), false});
            todo.insert(todo.begin(), expanded.begin(), expanded.end());
            if (t.is_absolute()) {
                int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) {
                    ::close(dir);
                    return fail(Error::io(errno));
                }
                descend(root);
                real = "/";
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) break;  // the item itself; nothing can lie below it
        int next = open_dir_at(dir, name.text.c_str());
        if (next < 0) break;
        descend(next);
        real /= name.text;
        todo.pop_front();
    }
    // What remains is empty for a folder that was reached, and one name for a file or a missing
    // item. If only "/a" exists, "/a/b/c" gives real "/a" and the names b and c.
    std::vector<std::string> rest;
    for (const auto& name : todo) {
        if (name.text.empty() || name.text == ".") continue;
        if (name.text == "..") {
            ::close(dir);
            return fail(Error::invalid("a link leads to \"..\" below a missing folder"));
        }
        rest.push_back(name.text);
    }
    // The descriptor now belongs to the result, whose destructor closes it.
    return ResolvedPath(dir, std::move(real), std::move(rest), leaf_was_link);
}

fs::path ResolvedPath::real() const {
    fs::path p = real_dir_;
    for (const auto& name : rest_) p /= name;
    return p;
}

Result<struct stat> ResolvedPath::status() const {
    struct stat st;
    if (rest_.empty()) {
        if (::fstat(dir_, &st) != 0) return fail(Error::io(errno));
        return st;
    }
    if (::fstatat(dir_, rest_.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(Error::io(errno));
    // With more names left, the first one decides the error: below a file, as in "/a/f.txt/x", it
    // is ENOTDIR, and below a folder ENOENT.
    if (rest_.size() > 1) return fail(Error::io(S_ISDIR(st.st_mode) ? ENOENT : ENOTDIR));
    return st;
}

Result<void> ResolvedPath::make_folder(bool recursive) const {
    if (!recursive) {
        if (rest_.empty()) return fail(Error::io(EEXIST));
        // status() cannot succeed with more than one name left, so there is an error to read.
        if (rest_.size() > 1) return fail(status().error());  // a folder on the way is missing
        if (::mkdirat(dir_, rest_.front().c_str(), 0777) != 0) return fail(Error::io(errno));
        return {};
    }
    // Works on a duplicate, since the loop closes each folder as it moves on and dir_ must stay
    // open for later calls.
    int dir = ::fcntl(dir_, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return fail(Error::io(errno));
    for (const auto& name : rest_) {
        if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
            int e = errno;
            ::close(dir);
            return fail(Error::io(e));
        }
        // Made here or meanwhile by someone else: it must be a folder, not a link to one.
        int next = open_dir_at(dir, name.c_str());
        // Saved before close can overwrite it; it means something only when next is negative.
        int e = errno;
        ::close(dir);
        if (next < 0) return fail(Error::io(e == ELOOP ? ENOTDIR : e));
        dir = next;
    }
    ::close(dir);
    return {};
}

FsScope::FsScope(const fs::path& downloads) { grant_tree(downloads.string()); }

std::optional<fs::path> FsScope::normalise(std::string_view path) {
    fs::path p(path);
    if (path.empty() || !p.is_absolute()) return std::nullopt;
    // Must come before lexically_normal, which would fold "/a/l/../b" into "/a/b" even where l is
    // a link to another place.
    for (const auto& part : p)
        if (part == "..") return std::nullopt;
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/a/b/" -> "/a/b"
    return p;
}

namespace {
// A path that cannot be resolved grants nothing and reports nothing. A missing item still
// resolves, so the path it would have is stored.
void add(std::vector<fs::path>& list, std::string_view path) {
    if (auto resolved = ResolvedPath::resolve(path)) list.push_back(resolved->real());
}
}  // namespace

void FsScope::grant_file(std::string_view path) { add(files_, path); }
void FsScope::grant_folder_entries(std::string_view path) { add(folders_, path); }
void FsScope::grant_tree(std::string_view path) { add(trees_, path); }

// Expects a real path, as the grants are. A folder grant on "/a" covers "/a" and "/a/b" but not
// "/a/b/c"; a tree grant covers all three.
bool FsScope::covers(const fs::path& p) const {
    if (std::find(files_.begin(), files_.end(), p) != files_.end()) return true;
    for (const auto& folder : folders_)
        if (p == folder || p.parent_path() == folder) return true;
    for (const auto& tree : trees_)
        if (is_within(p, tree)) return true;
    return false;
}

std::optional<ResolvedPath> FsScope::open(std::string_view path) const {
    auto resolved = ResolvedPath::resolve(path);
    // Judging the real path means that a link inside a granted tree does not bring its outside
    // target into the scope.
    if (!resolved || !covers(resolved->real())) return std::nullopt;
    return std::move(resolved.value());
}

Result<void> reveal_check(const FsScope& scope, const fs::path& path) {
    if (auto inside = scope.open(path.string())) {
        auto st = inside->status();
        if (!st) return fail(st.error());
        return {};
    }
    // AT_EACCESS checks with the effective ids, those that opening the item would use.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return fail(Error::io(ENOENT));
    return {};
}

bool url_allowed(std::string_view url, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return url.starts_with(prefix); });
}

}  // namespace parvula::shell
