// The shell's limits on what the page reaches: file-system scope and opener addresses.
#include "shell/scope.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/permission_checks.hpp"

namespace parvula::shell {
namespace {

// `allowed` is the answer expected from `FsScope::allows` for `path`.
struct Case {
    const char* path;
    bool allowed;
};

// The three grants differ in reach: a file grant covers that path alone, a folder grant the folder
// and its direct entries, a tree grant everything below. Downloads, given to the constructor,
// behaves like a tree. Matching goes by whole path components, so `/home/u/Downloadsx` does not
// count as inside `/home/u/Downloads`.
TEST(FsScope, DownloadsAndGrants) {
    FsScope scope("/home/u/Downloads");
    scope.grant_file("/media/card/DCIM/a.jpg");
    scope.grant_folder_entries("/home/u/Pictures");
    // The trailing slash must not matter: `/mnt/drop/album` without it is expected to be allowed.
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

// A bad path must add nothing to the scope instead of being repaired into a wider grant.
TEST(FsScope, GrantsOfBadPathsAreIgnored) {
    FsScope scope("/home/u/Downloads");
    scope.grant_tree("relative");
    // Folding the ".." away would turn this into `/`, and a tree grant on that would open the
    // whole file system.
    scope.grant_tree("/a/../");
    scope.grant_file("");
    EXPECT_FALSE(scope.allows("/a"));
    EXPECT_FALSE(scope.allows("/"));
    EXPECT_FALSE(scope.allows("relative"));
}

// Drops "." parts, doubled slashes and a trailing slash, so `/a/./b//c/` becomes `/a/b/c`. A
// relative path or one with ".." gives no result at all; `/a/..` is not reduced to `/`.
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

namespace parvula::shell {
namespace {

namespace fs = std::filesystem;

// A Downloads folder with links in it, beside folders outside the scope.
class LinkedTree : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because `mkdtemp` replaces the X's in place with the name it chose.
        char pattern[] = "/tmp/parvula-scope-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        downloads = root / "Downloads";
        outside = root / "outside";
        fs::create_directories(downloads / "sub");
        fs::create_directories(outside);
        // The four bytes of "jpeg" are the size that the metadata test expects.
        std::ofstream(downloads / "sub" / "photo.jpg") << "jpeg";
        std::ofstream(outside / "secret.txt") << "secret";
        fs::create_directory_symlink("/etc", downloads / "etc-link");
        // A relative target counts from the folder holding the link, so this one leads to `root`,
        // the parent of Downloads.
        fs::create_directory_symlink("..", downloads / "up-link");
        fs::create_directory_symlink(outside, downloads / "outside-link");
        fs::create_directory_symlink("sub", downloads / "inside-link");
        fs::create_symlink("sub/photo.jpg", downloads / "photo-link.jpg");
        fs::create_symlink(outside / "secret.txt", downloads / "secret-link.txt");
        // Two links with missing targets: this one would end inside Downloads, the next one
        // outside, and the scope has to tell them apart before either target exists.
        fs::create_symlink("nothing-yet", downloads / "dangling");
        fs::create_symlink(outside / "new", downloads / "dangling-outside");
        // Here ".." comes after a part that does not exist, so the system itself could not follow
        // the path to an end.
        fs::create_symlink("missing/../../outside", downloads / "dotdot-below-missing");
        fs::create_symlink("loop", downloads / "loop");
    }
    // `remove_all` deletes links themselves and doesn't follow them, so `/etc` is untouched.
    void TearDown() override { fs::remove_all(root); }

    // Absolute text of a path below Downloads; an empty `rel` gives Downloads itself with a
    // trailing slash.
    std::string in(const char* rel) const { return (downloads / rel).string(); }

    fs::path root, downloads, outside;
};

// Links are followed before the decision, so the spelling of a path does not settle it:
// `up-link/Downloads/sub` leaves and comes back and is allowed, while `secret-link.txt` lies in
// Downloads by name and is refused. Parts that don't exist yet are allowed when the place they
// would be made in is inside, as with `new/deeper`. A link to itself leads nowhere and is refused.
TEST_F(LinkedTree, TheScopeIsDecidedWhereThePathReallyLeads) {
    FsScope scope(downloads);
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"sub/photo.jpg", true},
        {"new/deeper", true},
        {"inside-link/photo.jpg", true},
        {"photo-link.jpg", true},
        {"dangling", true},  // leads to Downloads/nothing-yet
        {"etc-link", false},
        {"etc-link/passwd", false},
        {"etc-link/new", false},
        {"etc-link/new/deeper", false},
        {"up-link/outside/secret.txt", false},
        {"up-link/Downloads/sub", true},  // out and back in
        {"outside-link/secret.txt", false},
        {"secret-link.txt", false},
        {"dangling-outside", false},
        {"dotdot-below-missing", false},
        {"loop", false},
    };
    for (const auto& [rel, allowed] : cases) EXPECT_EQ(scope.allows(in(rel)), allowed) << rel;
}

// `open` fails for a path that leads out, before any operation is possible. For one inside it
// succeeds even when the last parts are missing, and it creates nothing by itself.
TEST_F(LinkedTree, NothingIsMadeOrSeenThroughALinkOutOfTheScope) {
    FsScope scope(downloads);
    EXPECT_FALSE(scope.open(in("etc-link/new")));
    EXPECT_FALSE(scope.open(in("outside-link/made")));
    EXPECT_FALSE(fs::exists(outside / "made"));

    auto made = scope.open(in("sub/new/deeper"));
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->exists());
    // Without the flag only the last folder may be made, and `sub/new` is still missing. With it
    // the parents are made too and an existing folder counts as success, whereas without it an
    // existing folder is an error.
    auto once = made->make_folder(false);
    EXPECT_FALSE(once);
    EXPECT_EQ(once.error().text(), "No such file or directory (os error 2)");
    ASSERT_TRUE(made->make_folder(true)) << made->make_folder(true).error();
    EXPECT_TRUE(fs::is_directory(downloads / "sub/new/deeper"));
    EXPECT_TRUE(made->make_folder(true));  // already there
    EXPECT_EQ(scope.open(in("sub/new/deeper"))->make_folder(false).error().text(), "File exists (os error 17)");
}

// Between `open` and the operation the tree may change, so the operation must not resolve the path
// afresh and follow a link that appeared meanwhile.
TEST_F(LinkedTree, OperationsActOnWhatWasChecked) {
    FsScope scope(downloads);
    // Checked while "later" is missing; then it becomes a link out of the scope.
    auto path = scope.open(in("later/made"));
    ASSERT_TRUE(path);
    // The part that was missing during the check now leads outside; making the folder has to fail
    // and leave `outside` unchanged.
    fs::create_directory_symlink(outside, downloads / "later");
    auto made = path->make_folder(true);
    EXPECT_FALSE(made);
    EXPECT_FALSE(fs::exists(outside / "made"));

    // Checked as a file inside; then swapped for a link to a file outside: not followed.
    auto photo = scope.open(in("sub/photo.jpg"));
    ASSERT_TRUE(photo);
    fs::rename(downloads / "sub/photo.jpg", downloads / "photo.jpg");
    fs::create_symlink(outside / "secret.txt", downloads / "sub/photo.jpg");
    // The status describes the new link itself, not `secret.txt` behind it.
    auto st = photo->status();
    ASSERT_TRUE(st);
    EXPECT_TRUE(S_ISLNK(st->st_mode));
}

// A link within the scope is resolved by `open`: `real()` gives the target and the status is the
// target's, a regular file of 4 bytes. That the page named a link survives only in
// `leaf_was_link()`.
TEST_F(LinkedTree, MetadataFollowsLinksInsideAndTellsALink) {
    FsScope scope(downloads);
    auto link = scope.open(in("photo-link.jpg"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->leaf_was_link());
    EXPECT_EQ(link->real(), downloads / "sub/photo.jpg");
    ASSERT_TRUE(link->status());
    EXPECT_TRUE(S_ISREG(link->status()->st_mode));
    EXPECT_EQ(link->status()->st_size, 4);

    auto folder = scope.open(in("inside-link"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->leaf_was_link());
    EXPECT_TRUE(S_ISDIR(folder->status()->st_mode));

    auto through = scope.open(in("inside-link/photo.jpg"));
    ASSERT_TRUE(through);
    // Only the last component counts; passing through a linked folder does not make the file a
    // link.
    EXPECT_FALSE(through->leaf_was_link());

    // Opening a path below a regular file succeeds, since it lies within Downloads. The error
    // comes from the operation, while `exists()` simply answers false.
    auto file_below_file = scope.open(in("sub/photo.jpg/x"));
    ASSERT_TRUE(file_below_file);
    EXPECT_EQ(file_below_file->status().error().text(), "Not a directory (os error 20)");
    EXPECT_FALSE(file_below_file->exists());
}

// Downloads is a folder that doesn't exist here, so whatever is allowed comes from the grants
// alone. Each grant is held as the real place, which is why both the link and its target are
// allowed afterwards. The folder grant lands on `sub` and reaches `photo.jpg`, but nothing two
// levels below that.
TEST_F(LinkedTree, GrantsAreResolvedWhenMade) {
    FsScope scope("/nonexistent-parvula-downloads");
    scope.grant_file(in("secret-link.txt"));       // a dropped link: what it leads to
    scope.grant_folder_entries(in("inside-link"));  // a picked folder reached through a link
    EXPECT_TRUE(scope.allows((outside / "secret.txt").string()));
    EXPECT_TRUE(scope.allows(in("secret-link.txt")));
    EXPECT_TRUE(scope.allows(in("sub/photo.jpg")));
    EXPECT_TRUE(scope.allows(in("inside-link/photo.jpg")));
    EXPECT_FALSE(scope.allows(in("sub/photo.jpg/x/y")));
}

// Outside the scope every failure must give the same "No such file" text, be it a locked folder,
// an unreadable file or a path below a file; otherwise the answer would show what exists there. A
// readable file outside still passes the check. Inside Downloads the system's own error is kept.
TEST_F(LinkedTree, RevealOutsideTheScopeCannotTellMissingFromUnreadable) {
    FsScope scope(downloads);
    fs::create_directories(outside / "locked");
    std::ofstream(outside / "locked" / "inside.txt") << "x";
    std::ofstream(outside / "unreadable.txt") << "x";
    fs::permissions(outside / "locked", fs::perms::none);
    fs::permissions(outside / "unreadable.txt", fs::perms::none);
    fs::create_directories(downloads / "locked-inside");
    fs::permissions(downloads / "locked-inside", fs::perms::none);

    const std::string missing = "No such file or directory (os error 2)";
    // No `failure` means that the check must succeed.
    struct RevealCase {
        fs::path path;
        std::optional<std::string> failure;
    } cases[] = {
        {outside / "secret.txt", std::nullopt},
        {outside / "missing.txt", missing},
        {outside / "locked" / "inside.txt", missing},
        {outside / "locked" / "missing.txt", missing},
        {outside / "unreadable.txt", missing},
        {outside / "secret.txt" / "x", missing},
        {downloads / "sub" / "photo.jpg", std::nullopt},
        {downloads / "missing.jpg", missing},
        {downloads / "locked-inside" / "x", "Permission denied (os error 13)"},  // the system's own text inside
        {downloads / "sub" / "photo.jpg" / "x", "Not a directory (os error 20)"},
    };
    {
        // Root would pass the locked folders and unreadable files, so the power to do so is
        // dropped for this block only and comes back when `checks` is destroyed.
        parvula::test::PermissionChecksOn checks;  // as root too
        for (const auto& c : cases) {
            auto r = reveal_check(scope, c.path);
            EXPECT_EQ(r.ok(), !c.failure) << c.path;
            // `EXPECT_EQ` lets the loop go on after a mismatch, so the error is read only when
            // there is one.
            if (c.failure && !r.ok()) {
                EXPECT_EQ(r.error().text(), *c.failure) << c.path;
            }
        }
    }
    // Without their permissions back, `TearDown` could not list and delete these two folders when
    // run as an ordinary user. The unreadable file needs no such step, as deleting it depends on
    // its folder.
    fs::permissions(outside / "locked", fs::perms::owner_all);
    fs::permissions(downloads / "locked-inside", fs::perms::owner_all);
}

}  // namespace
}  // namespace parvula::shell
