/*
 * Takes whole compression runs from queue to result and checks the answer, the files on disk, the
 * events sent and what the engine holds afterwards. The queue is filled by
 * setup_files_compression, by scan_folder or directly by a helper, and start_compression then
 * reads it from the same Engine, so filling must come first. A run that completes, even one
 * stopped before its first file, clears the queue and resets the settings; one that ends in an
 * error keeps them. Each test takes an InputSnapshot once its media is in place and compares it at
 * the end, because a run must not change its inputs.
 */
#include <future>
#include <thread>

#include "engine/commands/commands.hpp"
#include "support/page_calls.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// A command called as the page calls it, and its answer.
std::pair<bool, nlohmann::json> call(std::string_view name, const nlohmann::json& args, PageCalls& calls) {
    // The arguments go over as JSON text, and the wait ends after ten minutes. A call without an
    // answer becomes a failed pair, so callers only test the bool. An error's text arrives in the
    // same place as a result.
    auto answer = calls.call(name, args.dump(), std::chrono::minutes(10));
    if (!answer) return {false, "no such command"};
    return {answer->ok, answer->value};
}

// Turns the recorded events into typed values in the order they were sent. A missing field or one
// of the wrong type throws in get and so fails the test.
std::vector<CompressionProgress> progress(const TestApp& app) {
    std::vector<CompressionProgress> out;
    for (auto& e : app.events_named("compression:progress"))
        out.push_back({e.payload["file_name"].get<std::string>(), e.payload["current"].get<std::uint64_t>(),
                       e.payload["total"].get<std::uint64_t>()});
    return out;
}

// Writes the queue straight into the engine, past the scanning and naming of the setup commands,
// so that a test can queue an empty list or paths of its choice. It replaces any earlier queue,
// and the lock is held for this one statement.
void queue(Engine& engine, std::string folder, std::vector<CompressibleFile> files) {
    *engine.queue().lock() = QueuedRun{std::move(folder), std::move(files)};
}

}  // namespace

// Twelve files go through the page's commands as JSON: four photos and three videos are encoded
// and five files are copied. The odd names check that no path is cut at a blank or quote, or read
// as an option, on its way to the tools.
TEST(CompressionRun, FileRunThroughTheCommands) {
    Engine engine;
    TempDir in, out_parent;
    // Shared, because the calls send their events through the same app that the test reads them
    // from later.
    auto app = std::make_shared<TestApp>();
    PageCalls calls(engine, app);
    // Names with blanks, quotes, a leading dash and non-ASCII letters; upper-case extensions.
    std::vector<std::pair<const char*, std::string>> files = {
        {"landscape_4000x3000.jpg", "Holiday photo.jpg"},
        {"fullhd_1920x1080.png", "-dash \"quoted\".PNG"},
        {"odd_1001x801.webp", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.webp"},
        {"photo.heic", "IMG_0001.HEIC"},
        {"small_640x480.jpg", "small.jpg"},
        {"clip_high.mp4", "it's high.MP4"},
        {"clip_low.mp4", "low.mp4"},
        {"clip.avi", "clip.avi"},
        {"clip.mov", "clip.mov"},
        {"clip.mpg", "clip.mpg"},
        {"clip.mkv", "film.mkv"},
        {"clip.webm", "web.webm"},
    };
    std::vector<std::string> paths;
    for (auto& [from, to] : files) {
        copy_media(from, in / to);
        paths.push_back((in / to).string());
    }
    InputSnapshot inputs;
    inputs.add(in.path());
    // This folder does not exist yet, so the run has to create it and say so in its first line of
    // output.
    auto out = out_parent / "Parvula";

    auto [set_ok, set_answer] = call("setup_files_compression",
                                     {{"outFolderPath", out.string()},
                                      {"filePaths", paths},
                                      {"settings", {{"quality", "great"}, {"size", "reduced"}, {"speed", "ultra-fast"}}}},
                                     calls);
    ASSERT_TRUE(set_ok) << set_answer;
    EXPECT_TRUE(set_answer.is_null());

    // Capturing starts after the setup call, so the first captured line belongs to the run itself.
    testing::internal::CaptureStdout();
    auto [ok, answer] = call("start_compression", nlohmann::json::object(), calls);
    auto stdout_text = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << answer;

    // Below 200 KiB, or below 128 KiB per second: copied unchanged.
    std::uint64_t copied_size = 0;
    for (auto n : {"small.jpg", "low.mp4", "clip.mov", "film.mkv", "web.webm"}) copied_size += fs::file_size(in / n);
    EXPECT_EQ(answer["compressed_folder"], out.string());
    EXPECT_EQ(answer["compressed_images"], 4);
    EXPECT_EQ(answer["compressed_videos"], 3);
    EXPECT_EQ(answer["copied_files"], 5);
    EXPECT_EQ(answer["copied_files_size"], copied_size);
    EXPECT_EQ(answer["failed_files"], nlohmann::json::array());
    // The run's two totals leave copies out. A copy is as large as its input, so the same
    // copied_size is taken from the sum over the output folder and from the sum over the inputs.
    std::uint64_t compressed = 0, original = 0;
    for (auto& e : fs::directory_iterator(out)) compressed += e.file_size();
    for (auto& p : paths) original += fs::file_size(p);
    EXPECT_EQ(answer["compressed_size"].get<std::uint64_t>(), compressed - copied_size);
    EXPECT_EQ(answer["original_size"].get<std::uint64_t>(), original - copied_size);

    // clip.avi and clip.mpg both become clip.mp4, so one of them is numbered clip_1.mp4. clip.mov
    // is copied under its own name and takes no part in that clash.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{
                                 "-dash \"quoted\".jpg", "Holiday photo.jpg", "IMG_0001.jpg", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.jpg",
                                 "clip.mov", "clip.mp4", "clip_1.mp4", "film.mkv", "it's high.mp4", "low.mp4",
                                 "small.jpg", "web.webm"}));
    EXPECT_EQ(read_file(out / "small.jpg"), read_file(in / "small.jpg")) << "copied byte for byte";
    EXPECT_EQ(read_file(out / "low.mp4"), read_file(in / "low.mp4"));
    EXPECT_EQ(read_file(out / "web.webm"), read_file(in / "web.webm")) << "a copy keeps its own extension";
    // The reduced size halves this photo: 4000 x 3000 becomes 2000 x 1500.
    EXPECT_EQ(dimensions(out / "Holiday photo.jpg"), "2000x1500");

    auto events = progress(*app);
    // One event per file, copies included, in queue order and counted from 1.
    ASSERT_EQ(events.size(), paths.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].file_name, paths[i]);
        EXPECT_EQ(events[i].current, i + 1);
        EXPECT_EQ(events[i].total, paths.size());
    }
    // Cuts out the first line with its newline. Without any newline, npos + 1 wraps to 0 and the
    // cut is empty, so the comparison fails.
    EXPECT_EQ(stdout_text.substr(0, stdout_text.find('\n') + 1), "Created Output folder: " + out.string() + "\n");
    EXPECT_NE(stdout_text.find("Compressing  - " + paths[1] + "\n"), std::string::npos);

    // Queue emptied, settings back to their defaults, a second start refused.
    EXPECT_FALSE(stored_queue(engine));
    EXPECT_EQ(stored_settings(engine), CompressionSettings{});
    auto [again_ok, again] = call("start_compression", nlohmann::json::object(), calls);
    EXPECT_FALSE(again_ok);
    EXPECT_EQ(again, "No files selected for compression");
    inputs.expect_unchanged();
}

// scan_folder counts the media and also leaves the queue that start_compression uses. Results go
// to a folder beside the scanned one, at the same relative paths, and no settings are given, so
// the defaults apply.
TEST(CompressionRun, FolderRunMirrorsTheTree) {
    Engine engine;
    TempDir t;
    TestApp app;
    auto root = t / "photos";
    // The subfolder's name begins with the root's own name. Only the root may gain the suffix: the
    // result belongs in photos_compressed/photos2, which a plain text replacement of "photos"
    // would spoil.
    copy_media("portrait_1080x1920.jpg", root / "photos2/a.jpg");
    // Only the last extension counts, so this stays x.png.jpg and does not join the clash over
    // x.jpg.
    copy_media("square_1500x1500.jpg", root / "x.png.jpg");
    copy_media("fullhd_1920x1080.png", root / "x.png");
    copy_media("odd_1001x801.webp", root / "x.webp");
    copy_media("small_640x480.jpg", root / "deep/er/tiny.JPEG");
    copy_media("clip_high.mp4", root / "deep/v.MKV");
    write_file(root / "readme.txt", "not media");
    InputSnapshot inputs;
    inputs.add(root);

    auto stats = scan_folder(engine, app, root.string());
    ASSERT_TRUE(stats.ok());
    // The small tiny.JPEG is counted apart, under compressed_image_count, and is the one file that
    // the run copies. readme.txt is in none of the counts.
    EXPECT_EQ(stats->image_count, 4u);
    EXPECT_EQ(stats->compressed_image_count, 1u);
    EXPECT_EQ(stats->video_count, 1u);
    auto results = start_compression(engine, app);
    ASSERT_TRUE(results.ok()) << results.error();
    EXPECT_EQ(results->compressed_images, 4u);
    EXPECT_EQ(results->compressed_videos, 1u);
    EXPECT_EQ(results->copied_files, 1u);
    EXPECT_TRUE(results->failed_files.empty());

    auto out = t / "photos_compressed";
    EXPECT_EQ(results->compressed_folder, out.string());
    // The default size brings 1080 x 1920 down to 720 x 1280, two thirds of each side.
    EXPECT_EQ(dimensions(out / "photos2/a.jpg"), "720x1280");
    EXPECT_TRUE(fs::exists(out / "deep/er/tiny.JPEG")) << "a copy keeps its own extension";
    EXPECT_TRUE(fs::exists(out / "deep/v.mp4"));
    EXPECT_TRUE(fs::exists(out / "x.png.jpg"));
    // x.png and x.webp both want x.jpg: one keeps it, the other is numbered.
    std::set<std::string> dims = {dimensions(out / "x.jpg"), dimensions(out / "x_1.jpg")};
    // Compared as a set, because either picture may get the unnumbered name. The PNG shrinks to
    // 1280 x 720, while the 1001 x 801 WebP is only brought to even sides, 1000 x 800.
    EXPECT_EQ(dims, (std::set<std::string>{"1280x720", "1000x800"}));
    inputs.expect_unchanged();
}

// The damaged file sits in the middle, so the third photo shows that the run went on after the
// failure.
TEST(CompressionRun, OneFailureAmongThreeIsListedAndTheRunGoesOn) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    for (auto [from, to] : {std::pair{"portrait_1080x1920.jpg", "1.jpg"}, {"corrupt.jpg", "2.jpg"}, {"square_1500x1500.jpg", "3.jpg"}})
        copy_media(from, in / to);
    InputSnapshot inputs;
    inputs.add(in.path());
    std::vector<std::string> paths = {(in / "1.jpg").string(), (in / "2.jpg").string(), (in / "3.jpg").string()};
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), paths, CompressionSettings{}).ok());
    testing::internal::CaptureStderr();
    auto results = start_compression(engine, app);
    auto err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(results.ok());
    EXPECT_EQ(results->failed_files, std::vector<std::string>{paths[1]});
    EXPECT_EQ(results->compressed_images, 2u);
    // The failed file was announced like the others, so there are three events for two results.
    EXPECT_EQ(progress(app).size(), 3u);
    EXPECT_NE(err.find("Failed to compress " + paths[1] + ": CommandFailed(\"The photo could not be decoded\")\n"),
              std::string::npos)
        << err;
    inputs.expect_unchanged();
}

// A run in which no file succeeds is still a completed run: it returns a result that lists the
// failures, not an error.
TEST(CompressionRun, EveryFileFailing) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("corrupt.jpg", in / "a.jpg");
    // 300000 bytes is above the 200 KiB (204800 bytes) below which files are copied unchanged, so
    // this file is really decoded and fails there.
    write_sized(in / "b.png", 300000);
    InputSnapshot inputs;
    inputs.add(in.path());
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(in / "a.jpg").string(), (in / "b.png").string()},
                                        CompressionSettings{})
                    .ok());
    auto results = start_compression(engine, app);
    ASSERT_TRUE(results.ok());
    // The whole result is compared, so any field not set here must still have its default, the
    // counts of compressed and copied files among them.
    CompressionResults expected;
    expected.compressed_folder = out.path().string();
    expected.failed_files = {(in / "a.jpg").string(), (in / "b.png").string()};
    expected.failed_reasons = {"The photo could not be decoded: Not a JPEG, PNG, WebP or HEIC picture",
                               "The photo could not be decoded: Not a JPEG, PNG, WebP or HEIC picture"};
    // The time cannot be known beforehand, so it is taken from the run and drops out of the
    // comparison.
    expected.time_taken = results->time_taken;
    const std::string damaged = "This file is damaged or is not a photo";
    expected.files = {{(in / "a.jpg").string(), std::nullopt, fs::file_size(in / "a.jpg"), std::nullopt,
                       FileOutcome::failed, damaged},
                      {(in / "b.png").string(), std::nullopt, 300000, std::nullopt, FileOutcome::failed, damaged}};
    EXPECT_EQ(*results, expected);
    inputs.expect_unchanged();
}

TEST(CompressionRun, StopRaisedBeforeTheRunEndsItBeforeTheFirstFile) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("portrait_1080x1920.jpg", in / "a.jpg");
    InputSnapshot inputs;
    inputs.add(in.path());
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(in / "a.jpg").string()}, {"best", "original", "fast"}).ok());
    // The request is raised after setup and before the start. The run must honour it and not clear
    // it on starting, or the photo would be encoded after all.
    engine.request_compression_stop();  // confirmed while the page waits to start
    testing::internal::CaptureStdout();
    auto results = start_compression(engine, app);
    auto text = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(results.ok());
    // All three are unsigned, so a sum of 0 means that each one is 0.
    EXPECT_EQ(results->compressed_images + results->copied_files + results->failed_files.size(), 0u);
    EXPECT_TRUE(app.events().empty());
    EXPECT_NE(text.find("---------------- COMPRESSION STOP LOOP --------------\n"), std::string::npos);
    // A stop is an ordinary end of the run, so the queue is emptied and the "best" settings chosen
    // above go back to their defaults.
    EXPECT_FALSE(stored_queue(engine));
    EXPECT_EQ(stored_settings(engine), CompressionSettings{});
    EXPECT_TRUE(fs::is_empty(out.path()));
    inputs.expect_unchanged();
}

// The stop must end the encode that is under way, remove its partial output and leave the second
// file untouched. The accounts tell the two apart as stopped and not_started.
TEST(CompressionRun, StopDuringAnEncodeStopsThatFileAndEndsTheRun) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("long_720p.mp4", in / "long.mp4");
    copy_media("portrait_1080x1920.jpg", in / "next.jpg");
    InputSnapshot inputs;
    inputs.add(in.path());
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(in / "long.mp4").string(), (in / "next.jpg").string()},
                                        CompressionSettings{})
                    .ok());
    std::thread raiser;
    // The first event starts the thread, and joinable() keeps later events from starting another.
    // Assigning to a std::thread that is still joinable would end the program.
    app.on_emit = [&](std::string_view, const auto&) {
        if (!raiser.joinable())
            raiser = std::thread([&engine] {
                // The event comes as the file begins, so the wait lets the encode of the long
                // video get going before the stop arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                engine.request_compression_stop();
            });
    };
    auto results = start_compression(engine, app);
    // Joined before the first ASSERT, because a failed ASSERT returns at once and destroying a
    // joinable thread ends the program.
    raiser.join();
    ASSERT_TRUE(results.ok());
    EXPECT_TRUE(results->failed_files.empty()) << "a stop is no failure";
    ASSERT_EQ(results->files.size(), 2u);
    EXPECT_EQ(results->files[0].outcome, FileOutcome::stopped);
    EXPECT_EQ(results->files[1].outcome, FileOutcome::not_started);
    EXPECT_EQ(results->compressed_images, 0u);
    // Only the video was announced; the run ended before the photo's turn.
    EXPECT_EQ(progress(app).size(), 1u);
    EXPECT_TRUE(no_children_left());
    EXPECT_TRUE(fs::is_empty(out.path())) << "no partial video is left";
    inputs.expect_unchanged();
}

// Three runs on one engine, in an order that matters: the first completes and clears its queue,
// the second fails and keeps it, and the third replaces what was kept.
TEST(CompressionRun, EmptyQueueAndRunFailures) {
    Engine engine;
    TempDir t;
    TestApp app;
    // None of the three folder levels exists yet. An empty queue still creates the output folder,
    // and the run succeeds without sending an event.
    queue(engine, (t / "made/by/run").string(), {});
    auto empty = start_compression(engine, app);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->compressed_folder, (t / "made/by/run").string());
    EXPECT_TRUE(fs::is_directory(t / "made/by/run"));
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(stored_queue(engine));

    // The output folder cannot be created: nothing is reset.
    write_file(t / "file", "");
    *engine.settings().lock() = {"best", "original", "fast"};
    // "file" is a regular file, so no folder can be made below it. The system answers ENOTDIR,
    // number 20, and its text is passed on unchanged.
    queue(engine, (t / "file/out").string(), {});
    auto blocked = start_compression(engine, app);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().text(), "Not a directory (os error 20)");
    EXPECT_TRUE(stored_queue(engine));
    EXPECT_EQ(stored_settings(engine).quality, "best");

    // An event that cannot be sent ends the run without cleanup.
    copy_media("small_640x480.jpg", t / "in/a.jpg");
    queue(engine, (t / "out").string(), {{(t / "in/a.jpg").string(), (t / "out/a.jpg").string(), 1, false, true}});
    InputSnapshot inputs;
    inputs.add(t / "in");
    // From here on, each event the app is asked to send fails with this text.
    app.emit_error = "window closed";
    auto lost = start_compression(engine, app);
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().text(), "window closed");
    EXPECT_TRUE(stored_queue(engine));
    // The event goes out before any work on the file, so a failed send leaves no output behind.
    EXPECT_FALSE(fs::exists(t / "out/a.jpg"));
    inputs.expect_unchanged();
}

// The names are relative and look like something else: "-vf.png" begins like an FFmpeg option, and
// "http:clip.mp4" like an address with a protocol. Both must be opened as files in the current
// folder.
TEST(CompressionRun, RelativeInputsAreReadAsFiles) {
    Engine engine;
    TempDir t;
    TestApp app;
    copy_media("fullhd_1920x1080.png", t / "-vf.png");
    copy_media("clip_high.mp4", t / "http:clip.mp4");
    InputSnapshot inputs;
    inputs.add(t.path());
    // The current folder belongs to the whole process. It is put back before any ASSERT can return
    // early, or later tests would run inside a folder that TempDir has removed.
    auto old = fs::current_path();
    fs::current_path(t.path());
    auto set = setup_files_compression(engine, app, (t / "out").string(), {"-vf.png", "http:clip.mp4"}, CompressionSettings{});
    auto results = start_compression(engine, app);
    fs::current_path(old);
    ASSERT_TRUE(set.ok());
    ASSERT_TRUE(results.ok());
    EXPECT_EQ(results->compressed_images, 1u);
    EXPECT_EQ(results->compressed_videos, 1u);
    EXPECT_EQ(dimensions(t / "out/-vf.jpg"), "1280x720");
    EXPECT_TRUE(fs::exists(t / "out/http:clip.mp4"));
    inputs.expect_unchanged();
}
