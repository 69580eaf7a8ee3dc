/*
 * Walks small trees built in a temporary folder and checks which visitor calls walk_tree makes, in
 * what order, and what it returns: 0 or an errno value. Each test writes its files, opens the
 * folder to walk as a descriptor, and passes it with the text that the entry paths are to start
 * with. Record turns the callbacks into lines to compare and steers the walk through its two
 * limits, while the last test brings a visitor that deletes what it is shown.
 */
#include "engine/os/walk.hpp"

#include <fcntl.h>

#include <algorithm>
#include <set>

#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

class Walk : public ::testing::Test {
protected:
    static void write(const fs::path& p) { write_file(p, "x"); }
    // O_DIRECTORY makes the open itself fail on anything but a folder, so the ENOTDIR case below
    // calls open directly.
    static int open_folder(const fs::path& p) { return open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
    int open_root() const { return open_folder(root); }

    TempDir temp;
    // Must stay below temp: members are initialised in the order they are declared.
    const fs::path root = temp.path();
};

// Writes down what it is shown, as "file PATH", "enter PATH" and "left PATH".
struct Record : TreeVisitor {
    void file(const TreeEntry& e) override {
        lines.push_back("file " + e.path);
        // True only if the entry's stat describes the link itself and not its target.
        if (S_ISLNK(e.st.st_mode)) links.push_back(e.path);
    }
    bool enter(const TreeEntry& e) override {
        lines.push_back("enter " + e.path);
        // The line is already written, so a refused folder shows an "enter" with no "left".
        // Entries directly in the walked folder have depth 0.
        return e.depth < enter_below;
    }
    void left(const TreeEntry& e) override { lines.push_back("left " + e.path); }
    // Zero means no limit.
    bool stopped() override { return stop_after > 0 && lines.size() >= stop_after; }

    std::vector<std::string> lines;
    std::vector<std::string> links;
    int enter_below = 1000;
    std::size_t stop_after = 0;
};

}  // namespace

TEST_F(Walk, DepthFirstWithExactNamesAndLinksMetAsEntries) {
    const std::string odd = "caf\xe9.jpg";  // not UTF-8
    write(root / "a/one");
    write(root / "a/deep/two");
    write(root / "b" / odd);
    fs::create_symlink(root / "a", root / "link-to-folder");
    // Points back at the root, so a walk that followed links would go round in it.
    fs::create_symlink(root, root / "b/loop");

    Record r;
    const std::string base = root.string();
    ASSERT_EQ(walk_tree(open_root(), base, r), 0);

    // Folder order is up to the file system, so order is ignored here; a multiset still shows an
    // entry met twice.
    std::multiset<std::string> seen(r.lines.begin(), r.lines.end());
    std::multiset<std::string> wanted;
    for (auto line : {"enter /a", "file /a/one", "enter /a/deep", "file /a/deep/two", "left /a/deep", "left /a",
                      "enter /b", "file /b/loop", "left /b", "file /link-to-folder"}) {
        std::string text = line;
        // Puts the base after the first space: "enter /a" with base "/tmp/t" becomes "enter
        // /tmp/t/a".
        wanted.insert(text.insert(text.find(' ') + 1, base));
    }
    wanted.insert("file " + base + "/b/" + odd);
    EXPECT_EQ(seen, wanted);
    EXPECT_EQ((std::set<std::string>(r.links.begin(), r.links.end())),
              (std::set<std::string>{base + "/link-to-folder", base + "/b/loop"}));

    // A folder's entries come between its enter and its left, before anything else.
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        if (r.lines[i].rfind("enter ", 0) != 0) continue;
        auto folder = r.lines[i].substr(6);
        // Without a "left" line this is the end of the list, and every later line is then held to
        // lie in the folder.
        auto end = std::find(r.lines.begin(), r.lines.end(), "left " + folder) - r.lines.begin();
        for (auto j = i + 1; j < static_cast<std::size_t>(end); ++j)
            EXPECT_NE(r.lines[j].find(folder + "/"), std::string::npos) << r.lines[j] << " inside " << folder;
    }
}

TEST_F(Walk, FolderNotEnteredAndStopEndTheWalkAsASuccess) {
    write(root / "a/inner/deeper/file");
    Record shallow;
    shallow.enter_below = 1;
    ASSERT_EQ(walk_tree(open_root(), "", shallow, WalkMode::look), 0);
    EXPECT_EQ(shallow.lines, (std::vector<std::string>{"enter /a", "enter /a/inner", "left /a"}));

    for (int i = 0; i < 20; ++i) write(root / "flat" / ("f" + std::to_string(i)));
    Record stopping;
    stopping.stop_after = 3;
    // Twenty files are there, so only the stop can explain three lines.
    ASSERT_EQ(walk_tree(open_folder(root / "flat"), root.string(), stopping), 0);
    EXPECT_EQ(stopping.lines.size(), 3u);
}

TEST_F(Walk, LookingEndsAtTheFirstErrorClearingPassesItOver) {
    write(root / "locked/inside");
    fs::permissions(root / "locked", fs::perms::none);
    test::PermissionChecksOn as_a_user;  // root would read the folder anyway

    Record looking;
    EXPECT_EQ(walk_tree(open_root(), root.string(), looking), EACCES);
    // The folder is announced before it is opened, so the failure comes after its "enter" and
    // leaves no "left".
    EXPECT_EQ(looking.lines, std::vector<std::string>{"enter " + (root / "locked").string()});

    Record clearing;
    EXPECT_EQ(walk_tree(open_root(), root.string(), clearing, WalkMode::clear), 0);
    EXPECT_EQ(clearing.lines, (std::vector<std::string>{"enter " + (root / "locked").string(),
                                                        "left " + (root / "locked").string()}));

    Record not_a_folder;
    // Written only now, because the exact lists above would otherwise include it.
    write(root / "plain");
    EXPECT_EQ(walk_tree(open((root / "plain").c_str(), O_RDONLY | O_CLOEXEC), "", not_a_folder), ENOTDIR);
}

TEST_F(Walk, ClearingSeesEveryEntryOnceWhileDeletingThem) {
    for (int i = 0; i < 300; ++i) write(root / "many" / ("f" + std::to_string(i)));
    struct Deleting : TreeVisitor {
        void file(const TreeEntry& e) override {
            ++files;
            unlinkat(e.folder, e.name, 0);
        }
        // AT_REMOVEDIR removes only an empty folder, which works because "left" follows all of the
        // folder's entries.
        void left(const TreeEntry& e) override { unlinkat(e.folder, e.name, AT_REMOVEDIR); }
        int files = 0;
    } deleting;
    ASSERT_EQ(walk_tree(open_root(), root.string(), deleting, WalkMode::clear), 0);
    EXPECT_EQ(deleting.files, 300);
    EXPECT_TRUE(fs::is_empty(root));
}
