/*
 * Hands setup_files_compression lists of paths and checks the queue and settings it stores in the
 * engine. The call classifies the listed files, picks a distinct output path for each record and
 * stores queue and settings together, creating nothing on disk. A failing call leaves both as they
 * were. The tests read the stored state back as copies, so a queue saved before a call can be
 * compared with the one after it.
 */
#include "engine/commands/commands.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {
const CompressionSettings kChosen{"best", "original", "ultra-fast"};
}

// Ten paths give seven records: notes.txt is no media file, folder.jpg is a directory, and ".jpg"
// is a bare dot name, which has no extension. A link listed by itself is accepted, where a folder
// scan would leave it out.
TEST(SetupFiles, ClassifiesAndQueuesInOrder) {
    Engine engine;
    TempDir t, out, tools;
    fake_mediainfo(tools.path());
    TestApp app(tools.path());
    write_sized(t / "PHOTO.JPG", 204799);
    write_sized(t / "edge.png", 204800);
    write_sized(t / "clip.MOV", 1310719);
    write_sized(t / "rich.mp4", 1310720);
    write_sized(t / "unknown.avi", 10);
    write_sized(t / "notes.txt", 10);
    write_sized(t / ".jpg", 300000);
    fs::create_directory(t / "folder.jpg");
    fs::create_symlink(t / "edge.png", t / "link.png");
    std::vector<std::string> paths;
    for (auto n : {"PHOTO.JPG", "edge.png", "clip.MOV", "rich.mp4", "unknown.avi", "notes.txt", ".jpg", "folder.jpg",
                   "link.png", "PHOTO.JPG"})
        paths.push_back((t / n).string());

    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), paths, kChosen).ok());
    EXPECT_EQ(stored_settings(engine), kChosen);
    auto q = stored_queue(engine);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->output_folder, out.path().string());
    const auto F = out.path().string() + "/";
    // Records keep the order of the list. Results to be encoded become .jpg or .mp4, copies keep
    // their extension. An unknown duration is stored as 0.0 and leaves the video to be compressed.
    std::vector<CompressibleFile> expected = {
        {paths[0], F + "PHOTO.JPG", 204799, false, true},   // copied: its own extension
        {paths[1], F + "edge.jpg", 204800, false, false},
        // With the probed duration and picture size.
        {paths[2], F + "clip.MOV", 1310719, true, true, "", std::nullopt, 10.0, 1280 * 720},
        {paths[3], F + "rich.mp4", 1310720, true, false, "", std::nullopt, 10.0, 1280 * 720},
        {paths[4], F + "unknown.mp4", 10, true, false, "", std::nullopt, 0.0, 1280 * 720},
        {paths[8], F + "link.jpg", 204800, false, false},   // the link's own path, the target's size
        {paths[9], F + "PHOTO_1.JPG", 204799, false, true},  // listed twice: two records, two results
    };
    EXPECT_EQ(q->files, expected);
    EXPECT_TRUE(fs::is_empty(out.path())) << "nothing is created before the run";
}

TEST(SetupFiles, SameNameFromDifferentInputsGetsDistinctResults) {
    Engine engine;
    TempDir t, out;
    TestApp app;
    for (auto n : {"a.png", "a.jpg", "x.png", "x.jpg", "x_1.png", "other/a.heic"}) write_sized(t / n, 300000);
    write_sized(out / "a.jpg", 1);  // already there
    std::vector<std::string> paths;
    for (auto n : {"a.png", "a.jpg", "x.png", "x.jpg", "x_1.png", "other/a.heic"}) paths.push_back((t / n).string());
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), paths, kChosen).ok());
    std::vector<std::string> names;
    auto q = stored_queue(engine);
    ASSERT_TRUE(q);
    for (auto& f : q->files) names.push_back(fs::path(f.output_path).filename().string());
    // a.jpg exists on disk, so the first two inputs get a_1 and a_2. x.png takes x.jpg; the input
    // x.jpg then skips x_1, which x_1.png is due under its own name, and gets x_2. The last, from
    // another folder, moves on to a_3.
    EXPECT_EQ(names, (std::vector<std::string>{"a_1.jpg", "a_2.jpg", "x.jpg", "x_2.jpg", "x_1.jpg", "a_3.jpg"}));
}

TEST(SetupFiles, FailuresStoreNothing) {
    Engine engine;
    TempDir t, out;
    TestApp app;
    write_sized(t / "a.jpg", 300000);
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(t / "a.jpg").string()}, kChosen).ok());
    // stored_queue returns a copy, so later calls cannot alter what is compared at the end.
    const auto before = stored_queue(engine);

    // The first path is valid and the second is missing: one bad path rejects the whole list, with
    // no partial queue stored.
    auto missing = setup_files_compression(engine, app, out.path().string(),
                                           {(t / "a.jpg").string(), (t / "gone.png").string()}, CompressionSettings{});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

    // A leading "~" is not expanded, so a home-relative path counts as relative and is refused
    // like the others.
    for (std::string folder : {"", "relative/out", "-out", "~/Downloads/Parvula"}) {
        auto r = setup_files_compression(engine, app, folder, {(t / "a.jpg").string()}, CompressionSettings{});
        ASSERT_FALSE(r.ok()) << folder;
        EXPECT_EQ(r.error().text(), "Output folder must be an absolute path: \"" + folder + "\"");
    }
    EXPECT_EQ(stored_queue(engine)->files, before->files);
    EXPECT_EQ(stored_settings(engine), kChosen);
}

// An empty list is no error: it succeeds and stores a queue with the folder set and no files.
TEST(SetupFiles, EmptyListStoresAnEmptyQueue) {
    Engine engine;
    TestApp app;
    ASSERT_TRUE(setup_files_compression(engine, app, "/tmp/somewhere", {}, kChosen).ok());
    ASSERT_TRUE(stored_queue(engine));
    EXPECT_EQ(stored_queue(engine)->output_folder, "/tmp/somewhere");
    EXPECT_TRUE(stored_queue(engine)->files.empty());
    EXPECT_EQ(stored_settings(engine), kChosen);
}
