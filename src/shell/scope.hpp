#pragma once
// What the page may reach through the file-system and opener services. Plain C++ (no GTK), so
// it is tested on its own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvula::shell {

// Paths the file-system service may touch: the Downloads folder and everything below it,
// plus what the user picked in a dialog or dropped on the window. Checks are lexical: a path
// must be absolute and must not contain "..".
class FsScope {
public:
    explicit FsScope(const std::filesystem::path& downloads);

    void grant_file(std::string_view path);            // a picked or dropped file
    void grant_folder_entries(std::string_view path);  // a picked folder and its direct entries
    void grant_tree(std::string_view path);            // a dropped folder and everything below

    bool allows(std::string_view path) const;

    // The absolute, lexically normal form of `path` without a trailing separator; nothing for
    // a relative path or one with a ".." component.
    static std::optional<std::filesystem::path> normalise(std::string_view path);

private:
    std::vector<std::filesystem::path> files_, folders_, trees_;
};

// True when `url` starts with one of `prefixes` ("mailto:", "https://", …), compared exactly.
bool url_allowed(std::string_view url, const std::vector<std::string>& prefixes);

}  // namespace parvula::shell
