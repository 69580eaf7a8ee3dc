// The shell's limits on what the page reaches: file-system scope and opener addresses.
#include "shell/scope.hpp"

#include <gtest/gtest.h>

namespace parvula::shell {
namespace {

struct Case {
    const char* path;
    bool allowed;
};

TEST(FsScope, DownloadsAndGrants) {
    FsScope scope("/home/u/Downloads");
    scope.grant_file("/media/card/DCIM/a.jpg");
    scope.grant_folder_entries("/home/u/Pictures");
    scope.grant_tree("/mnt/drop/album/");

    const Case cases[] = {
        {"/home/u/Downloads", true},
        {"/home/u/Downloads/", true},
        {"/home/u/Downloads/Parvula", true},
        {"/home/u/Downloads/a/b/c.mp4", true},
        {"/home/u/Downloads/./x//y", true},
        {"/home/u/Downloadsx", false},           // a sibling sharing the prefix
        {"/home/u/Downloads/../.ssh/id_rsa", false},
        {"/home/u/Downloads/a/../b", false},     // ".." is refused even when it stays inside
        {"Downloads/a", false},                  // relative
        {"", false},
        {"/media/card/DCIM/a.jpg", true},        // a picked file, itself only
        {"/media/card/DCIM/b.jpg", false},
        {"/media/card/DCIM/a.jpg/x", false},
        {"/home/u/Pictures", true},              // a picked folder and its direct entries
        {"/home/u/Pictures/p.png", true},
        {"/home/u/Pictures/sub/p.png", false},
        {"/mnt/drop/album", true},               // a dropped folder and everything below
        {"/mnt/drop/album/2024/day/v.mov", true},
        {"/mnt/drop/other", false},
        {"/etc/passwd", false},
        {"/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

TEST(FsScope, GrantsOfBadPathsAreIgnored) {
    FsScope scope("/home/u/Downloads");
    scope.grant_tree("relative");
    scope.grant_tree("/a/../");
    scope.grant_file("");
    EXPECT_FALSE(scope.allows("/a"));
    EXPECT_FALSE(scope.allows("/"));
    EXPECT_FALSE(scope.allows("relative"));
}

TEST(FsScope, Normalise) {
    EXPECT_EQ(FsScope::normalise("/a/./b//c/"), std::filesystem::path("/a/b/c"));
    EXPECT_EQ(FsScope::normalise("/"), std::filesystem::path("/"));
    EXPECT_FALSE(FsScope::normalise("/a/.."));
    EXPECT_FALSE(FsScope::normalise("a/b"));
}

TEST(UrlAllowed, WebMailAndTelephoneOnly) {
    const std::vector<std::string> prefixes = {"mailto:", "tel:", "http://", "https://"};
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/feedback", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", true},
        {"tel:+15551234", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"HTTPS://example.com", false},
        {" https://example.com", false},
        {"httpsx://example.com", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(url_allowed(url, prefixes), allowed) << url;
}

}  // namespace
}  // namespace parvula::shell
