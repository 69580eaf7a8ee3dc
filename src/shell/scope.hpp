#pragma once
// What the page may reach through the file-system and opener services. Plain C++ (no GTK), so
// it is tested on its own.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/result.hpp"

namespace parvula::shell {

// A path as the system sees it: the deepest folder on it that could be reached, held open
// and known by its real path (no symbolic link in it), and the names still below that folder
// (none of them ".."). Operations act relative to the held folder and follow no link, so
// they touch what the scope checked even if a name is swapped for a link meanwhile.
class ResolvedPath {
public:
    ResolvedPath(int dir, std::filesystem::path real_dir, std::vector<std::string> rest, bool leaf_was_link);
    ~ResolvedPath();
    ResolvedPath(ResolvedPath&& other) noexcept;
    ResolvedPath& operator=(ResolvedPath&&) = delete;
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;

    // Resolves an absolute path without ".." one name at a time, following symbolic links
    // (at most 40) the way the system would; fails for a relative path, a ".." in the path
    // or in a name left below the last reachable folder, or too many links.
    static Result<ResolvedPath> resolve(std::string_view path);

    // The real path: the real folder, then the remaining names.
    std::filesystem::path real() const;
    bool leaf_was_link() const { return leaf_was_link_; }

    // What the path names (a link met after resolving is described, not followed); fails
    // with the system's text.
    Result<struct stat> status() const;
    bool exists() const { return status().ok(); }
    // Creates the folder (with `recursive`, every missing one on the way, and an existing
    // folder is no failure); fails with the system's text.
    Result<void> make_folder(bool recursive) const;

private:
    int dir_;
    std::filesystem::path real_dir_;
    std::vector<std::string> rest_;
    bool leaf_was_link_;
};

// Paths the file-system service may touch: the Downloads folder and everything below it,
// plus what the user picked in a dialog or dropped on the window. Every path, granted or
// asked for, must be absolute without "..", and is judged by where it really leads: grants
// are resolved when made, requests when made.
class FsScope {
public:
    explicit FsScope(const std::filesystem::path& downloads);

    void grant_file(std::string_view path);            // a picked or dropped file
    void grant_folder_entries(std::string_view path);  // a picked folder and its direct entries
    void grant_tree(std::string_view path);            // a dropped folder and everything below

    // The resolved path when it lies inside the scope; nothing otherwise.
    std::optional<ResolvedPath> open(std::string_view path) const;
    bool allows(std::string_view path) const { return open(path).has_value(); }

    // The absolute, lexically normal form of `path` without a trailing separator; nothing for
    // a relative path or one with a ".." component.
    static std::optional<std::filesystem::path> normalise(std::string_view path);

private:
    bool covers(const std::filesystem::path& real) const;

    std::vector<std::filesystem::path> files_, folders_, trees_;
};

// Whether opener.reveal may hand `path` (absolute, without "..") to the file manager. Inside
// the scope the item must exist, and a failure carries the system's text. Outside it the page
// learns no more than whether the user could open the item: anything that is not there to
// read (missing, hidden behind a locked folder, unreadable) gets the same missing-item text.
Result<void> reveal_check(const FsScope& scope, const std::filesystem::path& path);

// True when `url` starts with one of `prefixes` ("mailto:", "https://", …), compared exactly.
bool url_allowed(std::string_view url, const std::vector<std::string>& prefixes);

}  // namespace parvula::shell
