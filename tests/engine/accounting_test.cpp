// Every queued file ends compressed, copied or listed as failed with a reason; results never
// land on anything that is not the run's; a stop reaches only the work it was sent for.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <thread>

#include "engine/commands/commands.hpp"
#include "support/page_calls.hpp"
#include "support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/paths/unfinished_work.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Used by the tests that queue a list of files. With it a 1080x1920 photo stays 1080x1920, while
// an odd 1001x801 one comes out as 1000x800. Folder scans are not given these settings, and the
// same 1080x1920 photo then ends as 720x1280.
const CompressionSettings kOriginalSize{"great", "original", "ultra-fast"};

// Keeps the order and the exact bytes of each path. The order matters where a test compares the
// whole list of failures with the inputs.
std::vector<std::string> strings_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (auto& p : paths) out.push_back(p.string());
    return out;
}

// Setup leaves the queue in the engine and the run takes it from there, so no list is handed over
// between the two calls. A setup error comes back as this function's own error. Tests that change
// the disk between the two steps call them separately.
Result<CompressionResults> file_run(Engine& engine, const TestApp& app, const fs::path& out, const std::vector<fs::path>& inputs) {
    auto set = setup_files_compression(engine, app, out.string(), strings_of(inputs), kOriginalSize);
    if (!set) return fail(set.error());
    return start_compression(engine, app);
}

// Each queued file in exactly one bucket, and a reason for every failure.
void expect_accounted(const CompressionResults& r, std::size_t queued) {
    // Files a stop cut short are in none of the four counters below, so they are counted from the
    // per-file list. The folder test shows the sum for 5 queued files: 1 image, 1 video, 1 copy, 2
    // failures and 0 cut short.
    std::size_t cut_short = 0;
    for (auto& f : r.files) cut_short += f.outcome == FileOutcome::stopped || f.outcome == FileOutcome::not_started;
    EXPECT_EQ(r.compressed_images + r.compressed_videos + r.copied_files + r.failed_files.size() + cut_short, queued);
    EXPECT_EQ(r.files.size(), queued);
    // The two lists run in parallel: reason_for uses the index of a failed file to read its
    // reason, so their lengths must match.
    EXPECT_EQ(r.failed_reasons.size(), r.failed_files.size());
    for (auto& reason : r.failed_reasons) EXPECT_FALSE(reason.empty());
}

// The input must be spelled as it was queued, since the paths are compared as plain text. A file
// that is not listed gives a visible marker, so a failed comparison says what happened.
std::string reason_for(const CompressionResults& r, const fs::path& input) {
    for (std::size_t i = 0; i < r.failed_files.size(); ++i)
        if (r.failed_files[i] == input.string()) return r.failed_reasons[i];
    return "(not failed)";
}

// Every entry below `dir`, links included, as relative paths.
std::set<std::string> tree_of(const fs::path& dir) {
    std::set<std::string> out;
    // The iterator lists a link to a folder but does not go into it, so a linked folder shows up
    // as one entry. The relative path is worked out from the text alone; resolving it on disk
    // would replace a link by its target.
    for (auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().lexically_relative(dir).string());
    return out;
}

}  // namespace

// Percent signs can be taken for URL escapes or for the number pattern of an image sequence. The
// two inputs "in%d.jpg" and "in1.jpg" differ in size, so reading one in place of the other shows
// up as 1080x1920 where 1500x1500 is expected.
TEST(Accounting, AnyNameIsReadAsTheOneNamedFile) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    struct Case {
        const char* media;
        const char* name;
        const char* size;
    } cases[] = {
        {"fullhd_1920x1080.png", "Screenshot 100%.png", "1920x1080"},
        {"odd_1001x801.webp", "a%20b.webp", "1000x800"},
        {"portrait_1080x1920.jpg", "jpeg inside %d.png", "1080x1920"},  // a JPEG under a PNG name
        {"square_1500x1500.jpg", "in%d.jpg", "1500x1500"},
        {"portrait_1080x1920.jpg", "in1.jpg", "1080x1920"},            // what "in%d.jpg" would read as a sequence
        {"clip_high.mp4", "clip %d 100%.mp4", "640x480"},
    };
    std::vector<fs::path> inputs;
    for (auto& c : cases) {
        copy_media(c.media, in / c.name);
        inputs.push_back(in / c.name);
    }
    InputSnapshot snapshot;
    snapshot.add(in.path());
    auto r = file_run(engine, app, out.path(), inputs);
    ASSERT_TRUE(r.ok()) << r.error();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r->failed_files.empty()) << r->failed_files.front() << ": " << r->failed_reasons.front();
    expect_accounted(*r, inputs.size());
    for (auto& c : cases) {
        // Photos become .jpg whatever they were and the video stays .mp4: "a%20b.webp" is looked
        // for as "a%20b.jpg", with the percent sign untouched.
        auto result = out.path() / fs::path(c.name).replace_extension(fs::path(c.name).extension() == ".mp4" ? ".mp4" : ".jpg");
        // ffprobe reads "%d" as a pattern too: look at a copy.
        fs::copy_file(result, out.path() / "probe", fs::copy_options::overwrite_existing);
        EXPECT_EQ(dimensions(out.path() / "probe"), c.size) << c.name;
    }
    snapshot.expect_unchanged();
}

TEST(Accounting, HeicPrimaryImageAndLongNames) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    // Common Linux file systems allow 255 bytes for a name, so only 5 are left here. A work file
    // or result named by adding a longer suffix to the input's name could not be created.
    const std::string long_stem(245, 'h');  // 250 bytes with ".heic"
    copy_media("multi.heic", in / "burst.heic");
    copy_media("photo.heic", in / (long_stem + ".heic"));
    InputSnapshot snapshot;
    snapshot.add(in.path());
    auto r = file_run(engine, app, out.path(), {in / "burst.heic", in / (long_stem + ".heic")});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->failed_files.empty()) << r->failed_reasons.front();
    EXPECT_EQ(r->compressed_images, 2u);
    EXPECT_EQ(dimensions(out / "burst.jpg"), "1280x960") << "the primary image, not the second";
    EXPECT_EQ(dimensions(out / (long_stem + ".jpg")), "1280x960");
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"burst.jpg", long_stem + ".jpg"}));
    snapshot.expect_unchanged();
}

// The names are free at setup and taken by the time of the run. Each result must then move on to
// the next free name, such as a_1.jpg, and leave what it found alone.
TEST(Accounting, ResultsNeverReplaceOrFollowWhatAppearedSinceSetup) {
    Engine engine;
    TempDir in, out, elsewhere;
    TestApp app;
    copy_media("portrait_1080x1920.jpg", in / "a.jpg");
    copy_media("small_640x480.jpg", in / "b.jpg");  // copied unchanged
    copy_media("clip_high.mp4", in / "c.mov");
    auto r0 = setup_files_compression(engine, app, out.path().string(),
                                      strings_of({in / "a.jpg", in / "b.jpg", in / "c.mov"}), kOriginalSize);
    ASSERT_TRUE(r0.ok());
    // After setup: the user saves a file at one result's name; links appear at the others.
    write_file(out / "a.jpg", "the user's own");
    // A dangling link is the hard case: an existence check that follows links reports the name as
    // free, and an ordinary create would then make the file at the link's target, in `elsewhere`.
    fs::create_symlink(elsewhere / "b-outside.jpg", out / "b.jpg");  // dangling
    fs::create_symlink(elsewhere / "c-outside.mp4", out / "c.mp4");
    InputSnapshot snapshot;
    snapshot.add(in.path());

    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->compressed_images, 1u);
    EXPECT_EQ(r->copied_files, 1u);
    EXPECT_EQ(r->compressed_videos, 1u);
    EXPECT_EQ(read_file(out / "a.jpg"), "the user's own");
    EXPECT_EQ(dimensions(out / "a_1.jpg"), "1080x1920");
    EXPECT_EQ(read_file(out / "b_1.jpg"), read_file(in / "b.jpg"));
    EXPECT_TRUE(fs::is_symlink(out / "b.jpg"));
    EXPECT_TRUE(fs::exists(out / "c_1.mp4"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing written through a link";
    EXPECT_EQ(tree_of(out.path()), (std::set<std::string>{"a.jpg", "a_1.jpg", "b.jpg", "b_1.jpg", "c.mp4", "c_1.mp4"}))
        << "no work files left behind";
    snapshot.expect_unchanged();
}

// The output folder mirrors the subfolders of the source, so trip/a.jpg belongs in "trip", which
// is here a link to another folder. That one photo has to fail while the other files go on.
TEST(Accounting, AFolderRunOfGoodAndBadFilesNeverWritesThroughALinkedSubfolder) {
    Engine engine;
    TempDir t, elsewhere;
    TestApp app;
    auto root = t / "photos";
    copy_media("portrait_1080x1920.jpg", root / "trip/a.jpg");
    copy_media("square_1500x1500.jpg", root / "b.jpg");
    copy_media("small_640x480.jpg", root / "deep/small.jpg");
    copy_media("corrupt.jpg", root / "deep/corrupt.jpg");
    copy_media("clip_high.mp4", root / "deep/clip.mkv");
    InputSnapshot snapshot;
    snapshot.add(root);
    auto stats = scan_folder(engine, app, root.string());
    ASSERT_TRUE(stats.ok());
    auto out = t / "photos_compressed";
    fs::create_directories(out);
    fs::create_directory_symlink(elsewhere.path(), out / "trip");
    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_accounted(*r, 5);
    EXPECT_EQ(r->compressed_images, 1u);
    EXPECT_EQ(r->compressed_videos, 1u);
    EXPECT_EQ(r->copied_files, 1u);
    // Error 20 is ENOTDIR, which Linux also gives when a folder is opened without following links
    // and its name turns out to be a link.
    EXPECT_EQ(reason_for(*r, root / "trip/a.jpg"), "Not a directory (os error 20)");
    EXPECT_NE(reason_for(*r, root / "deep/corrupt.jpg"), "(not failed)");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // "trip" stands alone because tree_of does not enter the link, and the corrupt photo has left
    // nothing under "deep".
    EXPECT_EQ(tree_of(out), (std::set<std::string>{"trip", "b.jpg", "deep", "deep/small.jpg", "deep/clip.mp4"}));
    snapshot.expect_unchanged();
}

TEST(Accounting, MixedGoodAndBadInputsEachLandInOneBucket) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("portrait_1080x1920.jpg", in / "good.jpg");
    copy_media("small_640x480.jpg", in / "small.jpg");
    copy_media("corrupt.jpg", in / "corrupt.jpg");
    copy_media("clip.avi", in / "clip.avi");
    copy_media("square_1500x1500.jpg", in / "becomes-a-pipe.jpg");
    copy_media("square_1500x1500.jpg", in / "deleted.jpg");
    copy_media("small_640x480.jpg", in / "copy-deleted.jpg");
    std::vector<fs::path> inputs = {in / "good.jpg",           in / "small.jpg",   in / "corrupt.jpg", in / "clip.avi",
                                    in / "becomes-a-pipe.jpg", in / "deleted.jpg", in / "copy-deleted.jpg"};
    // All seven files must still exist here, because one missing file with a plain name fails the
    // whole setup instead of being listed as a failure.
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), strings_of(inputs), kOriginalSize).ok());
    // Between setup and run: one input is replaced by a pipe (it would block FFmpeg for
    // good), two disappear.
    fs::remove(in / "becomes-a-pipe.jpg");
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The run has to notice the file type before it reads.
    ASSERT_EQ(mkfifo((in / "becomes-a-pipe.jpg").c_str(), 0600), 0);
    fs::remove(in / "deleted.jpg");
    fs::remove(in / "copy-deleted.jpg");
    InputSnapshot snapshot;
    // The files are added one by one, which keeps the pipe out of the snapshot.
    snapshot.add(in / "good.jpg");
    snapshot.add(in / "small.jpg");
    snapshot.add(in / "corrupt.jpg");

    auto started = std::chrono::steady_clock::now();
    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();
    // A run blocked for good would not get this far; the limit catches one that got past the pipe
    // only after a long wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the pipe did not block the run";
    expect_accounted(*r, inputs.size());
    EXPECT_EQ(r->compressed_images, 1u);
    EXPECT_EQ(r->compressed_videos, 1u);
    EXPECT_EQ(r->copied_files, 1u);
    // The whole list is compared, so failures must also come in the order of the queue. With 1
    // image, 1 video and 1 copy, these 4 make up the 7 inputs.
    EXPECT_EQ(r->failed_files, strings_of({in / "corrupt.jpg", in / "becomes-a-pipe.jpg", in / "deleted.jpg",
                                           in / "copy-deleted.jpg"}));
    EXPECT_EQ(reason_for(*r, in / "corrupt.jpg"), "The photo could not be decoded: Not a JPEG, PNG, WebP or HEIC picture");
    EXPECT_EQ(reason_for(*r, in / "becomes-a-pipe.jpg"), "Not a regular file");
    EXPECT_EQ(reason_for(*r, in / "deleted.jpg"), "No such file or directory (os error 2)");
    // This small photo would have been copied and "deleted.jpg" encoded, so both ways of handling
    // a file must report a missing input alike.
    EXPECT_EQ(reason_for(*r, in / "copy-deleted.jpg"), "No such file or directory (os error 2)");
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"clip.mp4", "good.jpg", "small.jpg"}));
    snapshot.expect_unchanged();

    // The reasons reach the page beside the list the page already knows, and the account of
    // each file comes after them, followed only by what a replacing run did.
    auto json = to_json(*r);
    EXPECT_EQ(json["failed_reasons"].size(), 4u);
    // The checks rely on JSON that keeps the order in which keys were added; sorted by name,
    // "can_put_back" would come before "files".
    EXPECT_EQ(std::prev(json.end(), 4).key(), "files");
    EXPECT_EQ(std::prev(json.end()).key(), "can_put_back");
}

TEST(Accounting, AFullDiskLeavesNoPartialResults) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("portrait_1080x1920.jpg", in / "encoded.jpg");
    write_sized(in / "copied.jpg", 150000);  // below 200 KiB: copied unchanged
    copy_media("clip_high.mp4", in / "video.mp4");
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(),
                                        strings_of({in / "encoded.jpg", in / "copied.jpg", in / "video.mp4"}),
                                        kOriginalSize)
                    .ok());
    // No file may grow past 20 KB from here on, for this process and the tools it starts:
    // every write runs out of room as on a full disk.
    struct rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process. Once it is
    // ignored, the write fails with an error instead. Both the limit and the ignored signal pass
    // on to started programs.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again afterwards without special rights.
    tight.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &tight);
    auto r = start_compression(engine, app);
    // Restored before any check, since a failing ASSERT leaves the test at once and would keep the
    // limit for the tests after it. The limit goes first, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_TRUE(r.ok()) << r.error();
    expect_accounted(*r, 3);
    EXPECT_EQ(r->failed_files.size(), 3u);
    // Error 27 is EFBIG, which comes from the size limit; a disk that is really full gives ENOSPC,
    // number 28.
    EXPECT_EQ(reason_for(*r, in / "copied.jpg"), "File too large (os error 27)");
    EXPECT_TRUE(fs::is_empty(out.path())) << "no empty or partial file is left";
}

TEST(Accounting, FolderRunKeepsNamesThatAreNotUtf8) {
    Engine engine;
    TempDir t;
    TestApp app;
    auto root = t / "photos";
    const std::string latin1 = "caf\xE9.jpg";               // not UTF-8
    const std::string replaced = "caf\xEF\xBF\xBD.jpg";     // its text form, a real name here too
    copy_media("portrait_1080x1920.jpg", root / latin1);
    copy_media("square_1500x1500.jpg", root / replaced);
    InputSnapshot snapshot;
    snapshot.add(root);
    auto stats = scan_folder(engine, app, root.string());
    ASSERT_TRUE(stats.ok());
    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->compressed_images, 2u);
    EXPECT_TRUE(r->failed_files.empty());
    auto out = t / "photos_compressed";
    // Both names have the same text form, so one result gets "_1", and which one is left open by
    // using a set. Had one photo been read twice, the set would hold a single size. The longer
    // side ends at 1280: 1080x1920 gives 720x1280, and 1500x1500 gives 1280x1280.
    std::set<std::string> dims = {dimensions(out / "caf\xEF\xBF\xBD.jpg"), dimensions(out / "caf\xEF\xBF\xBD_1.jpg")};
    EXPECT_EQ(dims, (std::set<std::string>{"720x1280", "1280x1280"})) << "each file read once, by its own name";
    snapshot.expect_unchanged();
}

TEST(Accounting, FileListRefusesANameThatLostItsBytesWithAReason) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("portrait_1080x1920.jpg", in / "caf\xE9.jpg");
    copy_media("square_1500x1500.jpg", in / "fine.jpg");
    // The page only has the text form of the first name.
    auto text = (in / "caf\xEF\xBF\xBD.jpg");
    // No file has the name in `text`: the one on disk holds the single byte E9 where this has EF
    // BF BD. Setup must still accept the list, so that the other photo is compressed and this one
    // is reported with its reason.
    auto r = file_run(engine, app, out.path(), {text, in / "fine.jpg"});
    ASSERT_TRUE(r.ok()) << r.error();
    expect_accounted(*r, 2);
    EXPECT_EQ(r->compressed_images, 1u);
    EXPECT_EQ(reason_for(*r, text), kUndecodableNameInList);

    // A missing file whose name is plain text still fails the whole setup.
    auto missing = setup_files_compression(engine, app, out.path().string(), {(in / "gone.jpg").string()}, kOriginalSize);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

// --- stops and preparations ---------------------------------------------------------------

TEST(StopTokens, AStopAfterARunEndedNeverReachesTheNextRun) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("small_640x480.jpg", in / "a.jpg");
    ASSERT_TRUE(file_run(engine, app, out / "first", {in / "a.jpg"}).ok());
    // No run is going at this point, so the request has nothing to stop. If it were remembered,
    // the next run would end before copying its file.
    engine.request_compression_stop();  // Stop clicked as the last file finished
    auto next = file_run(engine, app, out / "second", {in / "a.jpg"});
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next->copied_files, 1u) << "the later run is not stopped";
}

TEST(StopTokens, AStopSentRightAfterAScanReachesIt) {
    Engine engine;
    TempDir t, tools;
    // Each video's probe takes a while, so the scan is still going when the stop arrives.
    fake_mediainfo(tools.path(), "0.2");
    auto app = std::make_shared<TestApp>(tools.path());
    for (int i = 0; i < 30; ++i) write_sized(t / "f" / ("v" + std::to_string(i) + ".mp4"), 10);
    *engine.queue().lock() = QueuedRun{"/earlier", {}};
    PageCalls calls(engine, app);
    for (int round = 0; round < 3; ++round) {
        std::promise<std::string> answer;
        calls.send("scan_folder", nlohmann::json{{"folderPath", (t / "f").string()}}.dump(),
                   [&](bool, std::string json) { answer.set_value(json); });
        // Sent without waiting for the scan's answer, so the stop may arrive before the scan has
        // properly begun and must still count for it.
        calls.send("stop_folder_scan", "{}", [](bool, std::string) {});
        // Waiting here also keeps `answer` alive until the callback, which holds a reference to
        // it, has run.
        auto stats = nlohmann::json::parse(answer.get_future().get());
        // One video is allowed, as its probe may already be under way when the stop arrives; a
        // scan that missed the stop would count all 30.
        EXPECT_LE(stats["video_count"].get<int>(), 1) << "round " << round;
        EXPECT_EQ(stored_queue(engine)->output_folder, "/earlier");
    }
}

TEST(StopTokens, OnlyTheNewestScanFillsTheQueue) {
    Engine engine;
    TempDir t, tools;
    fake_mediainfo(tools.path(), "1");
    TestApp slow_app(tools.path());
    TestApp app;
    write_sized(t / "abandoned/v.mp4", 10);
    write_sized(t / "current/a.jpg", 300000);

    // The first scan is inside a slow probe when the user stops it and scans another folder.
    auto first_ticket = engine.begin_scan();
    auto first = std::async(std::launch::async, [&] { return scan_folder(engine, slow_app, (t / "abandoned").string(), first_ticket); });
    // Long enough for the scan to reach its probe, and well short of the 1 second that probe
    // takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.request_scan_stop();
    auto second = scan_folder(engine, app, (t / "current").string());
    ASSERT_TRUE(second.ok());
    // A stopped scan still returns a result and no error. Waiting for it before reading the queue
    // matters, since otherwise a late overwrite by the older scan would be missed.
    ASSERT_TRUE(first.get().ok());
    EXPECT_EQ(stored_queue(engine)->output_folder, (t / "current_compressed").string());

    // Even unstopped, an older preparation that ends last does not replace a newer one.
    auto older = engine.begin_scan();
    ASSERT_TRUE(setup_files_compression(engine, app, (t / "out").string(), {(t / "current/a.jpg").string()}, kOriginalSize).ok());
    ASSERT_TRUE(scan_folder(engine, app, (t / "abandoned").string(), older).ok());
    EXPECT_EQ(stored_queue(engine)->output_folder, (t / "out").string());
}

TEST(StopTokens, OneRunAtATime) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("long_720p.mp4", in / "long.mp4");
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(in / "long.mp4").string()},
                                        {"great", "original", "ultra-fast"})
                    .ok());
    std::promise<void> first_file;
    // The first event shows that the run is under way. Without waiting for it, the second call
    // could start first and the wrong one would be refused.
    app.on_emit = [&](std::string_view, const auto&) { first_file.set_value(); };
    auto first = std::async(std::launch::async, [&] { return start_compression(engine, app); });
    first_file.get_future().wait();
    auto second = start_compression(engine, app);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text(), kRunAlreadyGoing);
    engine.request_compression_stop();  // reaches the run under way
    auto r = first.get();
    ASSERT_TRUE(r.ok());
    // A stopped file is in neither the failed list nor the counters; only its entry in `files`
    // tells what became of it.
    EXPECT_TRUE(r->failed_files.empty()) << "a stop is no failure";
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files[0].outcome, FileOutcome::stopped);
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(no_children_left());
}

// --- work folders ------------------------------------------------------------------------

TEST(WorkFolders, NothingOfAnUnfinishedRunOutlivesTheApplication) {
    TempDir t;
    set_work_record_file((t / "state/unfinished-work").string());
    fs::create_directories(t / "out");

    // Quitting mid-run: the application discards the work folders it holds.
    auto held = RunOutput::open((t / "out").string());
    ASSERT_TRUE(held.ok());
    write_file(held->scratch_path(0, "jpg"), "half a picture");
    // `held` is still in scope, so the work folder has to go by this call and not by a destructor.
    discard_unfinished_work();
    EXPECT_TRUE(fs::is_empty(t / "out"));

    // Killed mid-run: what it left is found at the next start. A record line that names a
    // folder that is not a work folder touches nothing.
    pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        auto left = RunOutput::open((t / "out").string());
        write_file(left->scratch_path(3, "mp4"), "half a video");
        _exit(0);  // no destructors: as if the process had been killed
    }
    // Once the child has ended and been waited for, its file is complete on disk and its number no
    // longer belongs to a process.
    waitpid(killed, nullptr, 0);
    write_file(t / "out/photos/keep.jpg", "the user's");
    {
        std::ofstream record(t / "state/unfinished-work", std::ios::app);
        // The line carries the dead child's number, just like a real leftover, so only the look of
        // the folder itself can save the user's photos. The inner block closes the file, so the
        // line is written out before the cleaning reads it.
        record << killed << " " << (t / "out/photos").string() << "\n";
    }
    EXPECT_EQ(names_in(t / "out").size(), 2u) << "a work folder and the user's folder";
    clean_unfinished_work();
    EXPECT_EQ(names_in(t / "out"), std::vector<std::string>{"photos"});
    EXPECT_EQ(read_file(t / "out/photos/keep.jpg"), "the user's");
    EXPECT_EQ(read_file(t / "state/unfinished-work"), "");
    set_work_record_file("");
}
