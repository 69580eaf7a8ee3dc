/*
 * Measures small folder trees built under the system's temporary folder and checks which entries
 * count towards the size and which errors come back. The fixture gives each test its own root with
 * tree/sub inside, and the tests add files, links or a locked folder to it. Teardown gives the
 * locked folder its permissions back before removing the root, so a test may leave it locked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/commands/commands.hpp"
#include "support/permission_checks.hpp"

using namespace parvula;
namespace fs = std::filesystem;

namespace {

class FolderSize : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of each other's folders.
        root = fs::temp_directory_path() / ("parvula-size-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "tree" / "sub");
    }
    void TearDown() override {
        // Only one test makes "locked"; the error code keeps this call from throwing in the
        // others.
        std::error_code ec;
        fs::permissions(root / "tree" / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root);
    }
    void write(const fs::path& p, std::size_t n) { std::ofstream(p) << std::string(n, 'x'); }

    fs::path root;
};

}  // namespace

TEST_F(FolderSize, SumsRegularFilesAtEveryDepthAndIgnoresLinks) {
    // An empty folder is 0 bytes: the space the folder itself takes on disk is not counted.
    EXPECT_EQ(*get_folder_size((root / "tree" / "sub").string()), 0u);
    write(root / "tree" / "ten", 10);
    write(root / "tree" / "sub" / "five", 5);
    EXPECT_EQ(*get_folder_size((root / "tree").string()), 15u);
    write(root / "tree" / ".hidden", 4);
    EXPECT_EQ(*get_folder_size((root / "tree").string()), 19u);

    // "big" lies outside the tree, so following the link to it would give 1019 instead of 19. The
    // second link leads back above the tree and would send a walk that follows links round in
    // circles.
    write(root / "big", 1000);
    fs::create_symlink(root / "big", root / "tree" / "link-to-file");
    fs::create_symlink(root, root / "tree" / "sub" / "loop");
    EXPECT_EQ(*get_folder_size((root / "tree").string()), 19u);

    // A link given as the starting folder is followed, unlike links met on the way down.
    fs::create_directory_symlink(root / "tree", root / "tree-link");
    EXPECT_EQ(*get_folder_size((root / "tree-link").string()), 19u);
}

TEST_F(FolderSize, FailsWithTheSystemsTextAndNumber) {
    write(root / "file", 3);
    EXPECT_EQ(get_folder_size((root / "file").string()).error().text(), "Not a directory (os error 20)");
    EXPECT_EQ(get_folder_size((root / "missing").string()).error().text(), "No such file or directory (os error 2)");
    EXPECT_EQ(get_folder_size("").error().text(), "No such file or directory (os error 2)");
}

TEST_F(FolderSize, OneUnreadableSubfolderFailsTheWhole) {
    write(root / "tree" / "ten", 10);
    fs::create_directory(root / "tree" / "locked");
    fs::permissions(root / "tree" / "locked", fs::perms::none);
    // It has a name so that it lives to the end of the test; an unnamed temporary would be gone
    // before the folder is read.
    test::PermissionChecksOn as_a_user;  // root would read the folder anyway
    EXPECT_EQ(get_folder_size((root / "tree").string()).error().text(), "Permission denied (os error 13)");
}
