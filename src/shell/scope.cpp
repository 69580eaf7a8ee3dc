#include "shell/scope.hpp"

#include <algorithm>

namespace parvula::shell {

namespace fs = std::filesystem;

namespace {

bool is_within(const fs::path& p, const fs::path& root) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

void add(std::vector<fs::path>& list, std::string_view path) {
    if (auto p = FsScope::normalise(path)) list.push_back(std::move(*p));
}

}  // namespace

FsScope::FsScope(const fs::path& downloads) { add(trees_, downloads.string()); }

std::optional<fs::path> FsScope::normalise(std::string_view path) {
    fs::path p(path);
    if (path.empty() || !p.is_absolute()) return std::nullopt;
    for (const auto& part : p)
        if (part == "..") return std::nullopt;
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/a/b/" -> "/a/b"
    return p;
}

void FsScope::grant_file(std::string_view path) { add(files_, path); }
void FsScope::grant_folder_entries(std::string_view path) { add(folders_, path); }
void FsScope::grant_tree(std::string_view path) { add(trees_, path); }

bool FsScope::allows(std::string_view path) const {
    auto p = normalise(path);
    if (!p) return false;
    if (std::find(files_.begin(), files_.end(), *p) != files_.end()) return true;
    for (const auto& folder : folders_)
        if (*p == folder || p->parent_path() == folder) return true;
    for (const auto& tree : trees_)
        if (is_within(*p, tree)) return true;
    return false;
}

bool url_allowed(std::string_view url, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return url.starts_with(prefix); });
}

}  // namespace parvula::shell
