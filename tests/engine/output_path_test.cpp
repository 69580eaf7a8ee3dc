/*
 * Checks how output names are chosen, from the path of one input up to a whole queue. Single paths
 * go through two mappings, one flat into an output folder and one that mirrors the tree below a
 * root, and are compared with exact strings from tables. The queue test then feeds such paths to
 * the step that separates colliding names. Tests that depend on names already being taken create
 * real entries in a temporary folder.
 */
#include "engine/commands/commands.hpp"
#include "support.hpp"
#include "engine/paths/output_path.hpp"

using namespace parvula;
using namespace parvula::test;

// Just the last extension is swapped, so scan.final.heic gives scan.final.jpg. IMG.edit.png finds
// both IMG.edit.jpg and IMG.edit_1.jpg on disk and ends at _2. An input with no file name, or with
// a byte that is not valid UTF-8, falls back to "unknown".
TEST(OutputPathCustom, FlatInTheOutputFolderNumberedWhileTaken) {
    TempDir t;
    const std::string F = t.path().string();
    fs::create_directory(t / "a.jpg");  // a folder counts as taken too
    write_file(t / "IMG.edit.jpg", "");
    write_file(t / "IMG.edit_1.jpg", "");
    struct Case {
        std::string input;
        bool video;
        std::string expected;
    } cases[] = {
        {"/in/holiday.png", false, F + "/holiday.jpg"},
        {"/in/clip.MOV", true, F + "/clip.mp4"},
        {"/in/movie.avi", true, F + "/movie.mp4"},
        {"/in/scan.final.heic", false, F + "/scan.final.jpg"},
        {"/in/a.jpg", false, F + "/a_1.jpg"},
        {"/in/IMG.edit.png", false, F + "/IMG.edit_2.jpg"},
        {"/", false, F + "/unknown.jpg"},
        {"/in/bad\xff.png", false, F + "/unknown.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_output_path_custom(c.input, F, c.video), c.expected) << c.input;
}

// For /R/Deep/er/v.MKV with root /R and output /O, the folders below the root (Deep/er) are kept,
// and the extension becomes mp4 because the video flag is set.
TEST(OutputPathFolderRun, MirrorsTheTreeAndReplacesOnlyTheLeadingRoot) {
    struct Case {
        std::string input, root, out;
        bool video;
        std::string expected;
    } cases[] = {
        {"/Users/u/Photos/2023/Trip/a.PNG", "/Users/u/Photos", "/Users/u/Photos_compressed", false,
         "/Users/u/Photos_compressed/2023/Trip/a.jpg"},
        {"/R/b.mov", "/R", "/R_compressed", true, "/R_compressed/b.mp4"},
        {"/R/x.y.webp", "/R", "/R_compressed", false, "/R_compressed/x.y.jpg"},
        {"/R/Deep/er/v.MKV", "/R", "/O", true, "/O/Deep/er/v.mp4"},
        // only the leading occurrence of the root is replaced
        {"/p/photos/photos2/a.png", "/p/photos", "/p/photos_compressed", false, "/p/photos_compressed/photos2/a.jpg"},
        {"/p/photos/x/p/photos/a.png", "/p/photos", "/p/photos_compressed", false,
         "/p/photos_compressed/x/p/photos/a.jpg"},
        // a root given with a trailing slash still keeps the separator
        {"/p/photos/a.png", "/p/photos/", "/p/photos_compressed", false, "/p/photos_compressed/a.jpg"},
        // never next to the input: an input outside the root goes flat into the output folder
        {"/elsewhere/a.png", "/p/photos", "/p/photos_compressed", false, "/p/photos_compressed/a.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_output_path(c.input, c.out, c.root, c.video), c.expected) << c.input;
}

TEST(OutputPathDistinct, DuplicatesGetNumberedNamesThatNoInputClaims) {
    TempDir t;
    const std::string F = t.path().string();
    auto file = [&](std::string input, bool video = false) {
        return CompressibleFile{input, get_output_path_custom(input, F, video), 300000, video, false};
    };
    // x.png and x.jpg collide; x_1.png naturally owns x_1.jpg, so the duplicate skips it.
    std::vector<CompressibleFile> q = {file("/a/x.png"), file("/a/x.jpg"), file("/a/x_1.png"), file("/b/x.heic"),
                                       file("/a/x.png"), file("/a/clip.mov", true), file("/a/clip.mp4", true)};
    write_file(t / "x_3.jpg", "");  // taken on disk
    // Names claimed by other inputs are skipped as well as those on disk. The second x.jpg passes
    // x_1 and becomes x_2, x.heic passes x_3 on disk and becomes x_4, and the repeated x.png still
    // gets a name of its own, x_5.
    make_output_paths_distinct(q, Numbering::flat, F);
    std::vector<std::string> got;
    for (auto& f : q) got.push_back(f.output_path.substr(F.size() + 1));
    EXPECT_EQ(got, (std::vector<std::string>{"x.jpg", "x_2.jpg", "x_1.jpg", "x_4.jpg", "x_5.jpg", "clip.mp4",
                                             "clip_1.mp4"}));

    std::vector<CompressibleFile> tree = {
        {"/R/s/x.png", "/O/s/x.jpg", 1, false, false},
        {"/R/s/x.jpg", "/O/s/x.jpg", 1, false, false},
        {"/R/s/x_1.png", "/O/s/x_1.jpg", 1, false, false},
        {"/R/t/x.webp", "/O/t/x.jpg", 1, false, false},
    };
    make_output_paths_distinct(tree, Numbering::in_place, "/O");
    // x_1 belongs to the third entry, so the second takes x_2. The x.jpg under /O/t keeps its
    // name, because the same name in another folder is no collision.
    EXPECT_EQ(tree[1].output_path, "/O/s/x_2.jpg");
    EXPECT_EQ(tree[2].output_path, "/O/s/x_1.jpg");
    EXPECT_EQ(tree[3].output_path, "/O/t/x.jpg");
}

TEST(OutputFolder, SiblingNamedAfterTheFolderNumberedWhenTaken) {
    TempDir t;
    fs::create_directory(t / "Photos");
    auto base = (t / "Photos").string();
    EXPECT_EQ(compressed_folder_for(base), base + "_compressed");
    // Asking for the name does not create the folder, or this second call would already get the
    // _(1) name.
    EXPECT_EQ(compressed_folder_for(base + "/"), base + "_compressed");
    fs::create_directory(t / "Photos_compressed");
    EXPECT_EQ(compressed_folder_for(base), base + "_compressed_(1)");
    write_file(t / "Photos_compressed_(1)", "a file counts too");
    EXPECT_EQ(compressed_folder_for(base), base + "_compressed_(2)");
}
