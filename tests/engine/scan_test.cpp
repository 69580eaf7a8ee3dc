#include <sys/stat.h>

#include "engine/commands/commands.hpp"
#include "engine/media/mediainfo.hpp"
#include "support.hpp"
#include "support/page_calls.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// The result points into q.files, so the caller keeps its own copy of the queue alive while using
// it. Paths are compared as plain strings: the input must be spelled exactly as the walk spells
// it. A file that was not queued gives nullptr, which is how the tests check that links are left
// out.
const CompressibleFile* find(const QueuedRun& q, const fs::path& input) {
    for (auto& f : q.files)
        if (f.input_path == input.string()) return &f;
    return nullptr;
}

// Events pile up in the app over its lifetime, so after a second scan with the same app this
// returns the paths of both scans, the earlier ones first.
std::vector<std::string> progress_paths(const TestApp& app) {
    std::vector<std::string> out;
    for (auto& e : app.events_named("folder-scan:progress")) out.push_back(e.payload.get<std::string>());
    return out;
}

}  // namespace

TEST(ScanFolder, CountsQueuesAndReportsEveryRegularFile) {
    Engine engine;
    TempDir t, tools;
    fake_mediainfo(tools.path());
    TestApp app(tools.path());
    auto root = t / "Photos";
    write_sized(root / "big.jpg", 300000);
    write_sized(root / "small.png", 100000);
    write_sized(root / "edge.jpeg", 204800);
    write_sized(root / "under.WEBP", 204799);
    write_sized(root / "notes.txt", 10);
    write_sized(root / ".hidden.heic", 500000);
    write_sized(root / "sub/deeper/cheap.MP4", 1310719);
    write_sized(root / "sub/rich.mkv", 1310720);
    write_sized(root / "sub/unknown.mov", 100);
    write_sized(root / "sub/photo.HEIC", 204800);
    write_sized(t / "outside.mp4", 50);
    // Following link.mp4 would add an event and a queued file. Following loop would lead back to
    // the parent of the scanned folder and send the walk round in circles.
    fs::create_symlink(t / "outside.mp4", root / "link.mp4");
    fs::create_symlink(t.path(), root / "loop");
    // With the plain name and the (1) name both taken, the scan has to settle on (2).
    fs::create_directory(t / "Photos_compressed");
    fs::create_directory(t / "Photos_compressed_(1)");

    auto stats = scan_folder(engine, app, root.string());
    ASSERT_TRUE(stats.ok()) << stats.error();
    FolderStats expected;
    // A leading dot does not hide a photo from the scan, and the extension is matched whatever its
    // case.
    expected.image_count = 4;  // big, edge, .hidden, photo.HEIC
    expected.total_image_size = 300000 + 204800 + 500000 + 204800;
    expected.compressed_image_count = 2;  // small, under
    expected.video_count = 2;             // rich, unknown
    expected.total_video_size = 1310720 + 100;
    expected.compressed_video_count = 1;  // cheap
    expected.output_folder = (t / "Photos_compressed_(2)").string();  // beside it, the next free name
    EXPECT_EQ(*stats, expected);

    auto events = progress_paths(app);
    EXPECT_EQ(events.size(), 10u) << "one per regular file, none for links";
    EXPECT_EQ(std::count(events.begin(), events.end(), (root / "notes.txt").string()), 1);

    auto q = stored_queue(engine);
    ASSERT_TRUE(q);
    auto out = t / "Photos_compressed_(2)";
    EXPECT_EQ(q->output_folder, out.string());
    // Ten regular files less notes.txt. Files judged compressed already are queued too, because a
    // run copies them to the output folder.
    EXPECT_EQ(q->files.size(), 9u);
    auto small = find(*q, root / "small.png");
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->is_compressed);
    EXPECT_FALSE(small->is_video);
    EXPECT_EQ(small->size, 100000u);
    EXPECT_EQ(small->output_path, (out / "small.png").string()) << "copied as it is, under its own extension";
    auto cheap = find(*q, root / "sub/deeper/cheap.MP4");
    ASSERT_TRUE(cheap);
    EXPECT_TRUE(cheap->is_video && cheap->is_compressed);
    EXPECT_EQ(cheap->output_path, (out / "sub/deeper/cheap.MP4").string());
    EXPECT_FALSE(find(*q, root / "link.mp4"));
    // The queue follows the walk: files of a subfolder come together.
    EXPECT_EQ(q->files.size(), events.size() - 1);
}

// The folder name has to start with ".parvula-work-", dash included, to be passed over;
// ".parvula-workshop" lacks the dash and is scanned like any other folder. Counting 0.jpg as well
// would make three images instead of two.
TEST(ScanFolder, PassesOverTheApplicationsOwnWorkFolders) {
    // An output folder inside the scanned one, with a run's half-made results in it.
    Engine engine;
    TempDir t;
    TestApp app;
    auto root = t / "Photos";
    write_sized(root / "a.jpg", 300000);
    write_sized(root / "out/.parvula-work-Ab12Cd/0.jpg", 300000);
    write_sized(root / ".parvula-workshop/b.jpg", 300000);  // only named alike: the user's
    auto stats = scan_folder(engine, app, root.string());
    ASSERT_TRUE(stats.ok()) << stats.error();
    EXPECT_EQ(stats->image_count, 2u);
    auto q = stored_queue(engine);
    ASSERT_TRUE(q);
    ASSERT_EQ(q->files.size(), 2u);
    EXPECT_TRUE(find(*q, root / "a.jpg") && find(*q, root / ".parvula-workshop/b.jpg"));
    // The work folder is not entered at all, so its files must be missing from the progress events
    // as well as from the queue.
    for (auto& p : progress_paths(app)) EXPECT_EQ(p.find("/out/.parvula-"), std::string::npos) << p;
}

TEST(ScanFolder, RealMediaInfoJudgesVideos) {
    Engine engine;
    TempDir t;
    TestApp app;
    copy_media("clip_low.mp4", t / "v/low.mp4");
    copy_media("clip_high.mp4", t / "v/high.mp4");
    auto stats = scan_folder(engine, app, (t / "v").string());
    ASSERT_TRUE(stats.ok());
    // Each clip lands in exactly one of the two counts, and total_video_size adds up only what is
    // still to be compressed, hence the size of high.mp4 alone.
    EXPECT_EQ(stats->compressed_video_count, 1u);
    EXPECT_EQ(stats->video_count, 1u);
    EXPECT_EQ(stats->total_video_size, fs::file_size(t / "v/high.mp4"));
}

TEST(ScanFolder, AVideoThatWouldHangItsProbeIsListedAndTheScanAnswers) {
    using namespace std::chrono_literals;
    // A playlist under a video's name, beside the pipe it names; a real clip and a photo.
    auto t = std::make_shared<TempDir>();
    auto root = *t / "v";
    copy_media("playlist.mp4", root / "trick.mp4");
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. A probe that followed the playlist to this pipe would therefore wait forever.
    ASSERT_EQ(mkfifo((root / "playlist_segment.ts").c_str(), 0600), 0);
    copy_media("clip_low.mp4", root / "low.mp4");
    write_sized(root / "a.jpg", 300000);
    // The scan runs on a thread that is left behind if it misses the limit. The lambda copies
    // these pointers, so the engine, the app, the folder and the result outlive the test body in
    // that case; references to locals would dangle.
    auto engine = std::make_shared<Engine>();
    auto app = std::make_shared<TestApp>();
    auto stats = std::make_shared<Result<FolderStats>>(FolderStats{});
    ASSERT_TRUE(returns_within(8s, [=] { *stats = scan_folder(*engine, *app, root.string()); }))
        << "the scan never answered";
    ASSERT_TRUE(stats->ok()) << stats->error();
    EXPECT_EQ((*stats)->video_count, 1u) << "its duration unknown, the playlist is a video to compress";
    EXPECT_EQ((*stats)->total_video_size, fs::file_size(root / "trick.mp4"));
    EXPECT_EQ((*stats)->compressed_video_count, 1u);
    EXPECT_EQ((*stats)->image_count, 1u);
    auto q = stored_queue(*engine);
    ASSERT_TRUE(q);
    auto trick = find(*q, root / "trick.mp4");
    ASSERT_TRUE(trick);
    EXPECT_TRUE(trick->is_video && !trick->is_compressed);
    // The three are trick.mp4, low.mp4 and a.jpg.
    EXPECT_EQ(progress_paths(*app).size(), 3u) << "one per regular file; the pipe is none";
}

TEST(ScanFolder, AStopEndsAProbeThatWouldHangWithinASecond) {
    using namespace std::chrono_literals;
    // The playlist names the pipe by its full name, which the probe can still open.
    auto t = std::make_shared<TempDir>();
    auto root = *t / "v";
    fs::create_directories(root);
    ASSERT_EQ(mkfifo((*t / "segment.ts").c_str(), 0600), 0);
    write_file(root / "trick.mp4", "#EXTM3U\n#EXTINF:10,\n" + (*t / "segment.ts").string() + "\n");
    auto engine = std::make_shared<Engine>();
    *engine->queue().lock() = QueuedRun{"/earlier", {}};
    auto app = std::make_shared<TestApp>();
    // Taken before the stopper thread starts, so the stop is sure to come after the scan was asked
    // for, however late the scan's own thread gets going. A stop raised before that moment would
    // not count for this scan.
    auto ticket = engine->begin_scan();
    // The stopper thread writes this and the test thread reads it, so the time is kept as an
    // atomic tick count and turned back into a time_point below.
    auto stopped_at = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
    auto ended = std::make_shared<std::chrono::steady_clock::time_point>();
    auto stats = std::make_shared<Result<FolderStats>>(FolderStats{});
    std::thread stopper([=] {
        // Long enough for the scan to have reached the probe and be blocked on the pipe; a stop
        // that came earlier would test the walk and not the probe.
        std::this_thread::sleep_for(700ms);  // inside the probe
        *stopped_at = std::chrono::steady_clock::now().time_since_epoch().count();
        engine->request_scan_stop();
    });
    bool answered = returns_within(6s, [=] {
        *stats = scan_folder(*engine, *app, root.string(), ticket);
        *ended = std::chrono::steady_clock::now();
    });
    // Joined before the first assertion that follows: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    stopper.join();
    ASSERT_TRUE(answered) << "the stop did not reach the probe";
    ASSERT_TRUE(stats->ok());
    auto stop_time = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stopped_at->load()));
    // Measured from the stop request and not from the start, so the 700 ms wait does not count.
    // The end time may be read here because returns_within has already seen the scan finish.
    EXPECT_LT(*ended - stop_time, 1s);
    EXPECT_EQ((*stats)->video_count, 0u) << "a probe cut short says nothing";
    // The queue put in before the scan is still there: a stopped scan does not store its partial
    // result.
    EXPECT_EQ(stored_queue(*engine)->output_folder, "/earlier");
}

// A probe drops a marker file named after its process id, sleeps 0.4 seconds, counts the markers
// present and appends that number to "seen" before removing its own. The highest number seen is
// thus how many probes overlapped. Eight videos are enough to fill both limits, 1 and 3.
TEST(ScanFolder, ProbesRunSideBySideUpToTheLimit) {
    Engine engine;
    TempDir t, tools;
    // Each probe notes how many probes are running while it sleeps.
    auto marks = tools / "marks";
    fs::create_directories(marks);
    fake_tool(tools.path(), "mediainfo",
              "touch '" + marks.string() + "'/run.$$; sleep 0.4; ls '" + marks.string() + "' | grep -c '^run' >> '" +
                  (tools / "seen").string() + "'; rm '" + marks.string() + "'/run.$$; " +
                  std::string(kFakeMediainfoAnswer));
    TestApp app(tools.path());
    for (int i = 0; i < 8; ++i) write_sized(t / "v" / ("c" + std::to_string(i) + ".mp4"), 100);
    write_sized(t / "v/p.jpg", 300000);
    for (std::size_t limit : {1u, 3u}) {
        // The probes append to this file, so counts from the previous round have to go first. In
        // the first round it does not exist yet, and fs::remove then just returns false.
        fs::remove(tools / "seen");
        set_probe_parallelism(limit);
        auto stats = scan_folder(engine, app, (t / "v").string());
        // Reset before the assertions, since a failing ASSERT would leave the test with the limit
        // still set for the tests that run after it.
        set_probe_parallelism(0);
        ASSERT_TRUE(stats.ok());
        EXPECT_EQ(stats->compressed_video_count, 8u);
        EXPECT_EQ(stats->image_count, 1u);
        std::istringstream seen(read_file(tools / "seen"));
        std::size_t most = 0;
        // Extraction fails at the end of the text, which ends the loop; n starts afresh for each
        // number.
        for (std::size_t n; seen >> n;) most = std::max(most, n);
        EXPECT_EQ(most, limit);
        // The queue keeps the walk's order whatever order the probes answered in.
        auto q = stored_queue(engine);
        ASSERT_TRUE(q);
        std::vector<std::string> queued, walked;
        for (auto& f : q->files) queued.push_back(f.input_path);
        for (auto& p : progress_paths(app))
            if (classify_media(p) != MediaKind::none) walked.push_back(p);
        // The app still holds the events of the earlier round. In the second round walked has 18
        // media paths and the queue 9, so the first 9 are dropped; in the first round nothing is.
        walked.erase(walked.begin(), walked.end() - static_cast<std::ptrdiff_t>(queued.size()));
        EXPECT_EQ(queued, walked);
    }
}

TEST(ScanFolder, OutputPathsReplaceOnlyTheRootAndNeverCollide) {
    Engine engine;
    TempDir t, tools;
    fake_mediainfo(tools.path());
    TestApp app(tools.path());
    auto root = t / "photos";
    // The names are chosen to trip a plain text replacement: the folder "photos" holds another
    // "photos" and a "photos2", so replacing the word anywhere but at the root would spoil the
    // output path.
    for (auto name : {"photos2/a.png", "x.png", "x.jpg", "x_1.png", "photos/x.webp"}) write_sized(root / name, 300000);
    // The trailing slash must not change the output folder's name, nor put it inside the scanned
    // folder.
    ASSERT_TRUE(scan_folder(engine, app, root.string() + "/").ok());
    auto q = stored_queue(engine);
    ASSERT_TRUE(q);
    auto out = t / "photos_compressed";
    EXPECT_EQ(q->output_folder, out.string());
    EXPECT_EQ(find(*q, root / "photos2/a.png")->output_path, (out / "photos2/a.jpg").string());
    EXPECT_EQ(find(*q, root / "photos/x.webp")->output_path, (out / "photos/x.jpg").string());
    EXPECT_EQ(find(*q, root / "x_1.png")->output_path, (out / "x_1.jpg").string());
    std::set<std::string> outputs;
    for (auto& f : q->files) outputs.insert(f.output_path);
    EXPECT_EQ(outputs.size(), q->files.size());
    // x.png and x.jpg both want x.jpg. Which of them gets it depends on the order of the walk, so
    // the two results are compared as a set. The loser becomes x_2.jpg and not x_1.jpg, because
    // that name belongs to x_1.png.
    std::set<std::string> xs = {find(*q, root / "x.png")->output_path, find(*q, root / "x.jpg")->output_path};
    EXPECT_EQ(xs, (std::set<std::string>{(out / "x.jpg").string(), (out / "x_2.jpg").string()}));
}

TEST(ScanFolder, StopDuringTheWalkKeepsTheEarlierQueue) {
    Engine engine;
    TempDir t, tools;
    fake_mediainfo(tools.path());
    TestApp app(tools.path());
    for (int i = 0; i < 20; ++i) write_sized(t / "f" / ("p" + std::to_string(i) + ".jpg"), 300000);
    *engine.queue().lock() = QueuedRun{"/earlier", {}};

    // The callback runs as the first progress event is emitted, so the stop falls inside the walk
    // without any timing. The file being reported is still counted, which gives one image out of
    // twenty.
    app.on_emit = [&engine](std::string_view, const auto&) { engine.request_scan_stop(); };
    auto stats = scan_folder(engine, app, (t / "f").string());
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->image_count, 1u) << "the walk ends at the next entry";
    EXPECT_EQ(stored_queue(engine)->output_folder, "/earlier");

    // A stop raised before a scan is asked for does not reach it.
    app.on_emit = nullptr;
    engine.request_scan_stop();
    auto full = scan_folder(engine, app, (t / "f").string());
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->image_count, 20u);
    EXPECT_EQ(stored_queue(engine)->files.size(), 20u);
}

// A scan that fails must return the system's error and leave the queue as it was, whether the root
// is a file, is missing, or holds one folder that cannot be read.
TEST(ScanFolder, FailuresLeaveTheQueueAlone) {
    Engine engine;
    TempDir t;
    TestApp app;
    write_sized(t / "file.jpg", 10);
    *engine.queue().lock() = QueuedRun{"/earlier", {}};
    auto not_dir = scan_folder(engine, app, (t / "file.jpg").string());
    ASSERT_FALSE(not_dir.ok());
    EXPECT_EQ(not_dir.error().text(), "Not a directory (os error 20)");
    auto missing = scan_folder(engine, app, (t / "nope").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
    EXPECT_EQ(stored_queue(engine)->output_folder, "/earlier");

    // Readable folders stand beside the locked one, so the scan may already have found good photos
    // when it fails. One unreadable folder still fails the whole scan.
    write_sized(t / "tree/a/ok.jpg", 300000);
    write_sized(t / "tree/z/ok.jpg", 300000);
    fs::create_directories(t / "tree/locked");
    fs::permissions(t / "tree/locked", fs::perms::none);
    Result<FolderStats> locked = FolderStats{};
    {
        // Root reads a folder whatever its permission bits say, so the checks are switched on for
        // the scan. The block ends right after it, which is why the result is declared outside.
        PermissionChecksOn as_a_user;
        locked = scan_folder(engine, app, (t / "tree").string());
    }
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().text(), "Permission denied (os error 13)");
    EXPECT_EQ(stored_queue(engine)->output_folder, "/earlier");
}

TEST(ScanFolder, EmptyFolderAndLinkedRoot) {
    Engine engine;
    TempDir t;
    TestApp app;
    fs::create_directory(t / "empty");
    auto stats = scan_folder(engine, app, (t / "empty").string());
    ASSERT_TRUE(stats.ok());
    // Fields not named keep their defaults, so this also checks that every count and total is
    // zero.
    EXPECT_EQ(*stats, FolderStats{.output_folder = (t / "empty_compressed").string()});
    EXPECT_EQ(stored_queue(engine)->output_folder, (t / "empty_compressed").string());
    EXPECT_TRUE(stored_queue(engine)->files.empty());
    EXPECT_FALSE(fs::exists(t / "empty_compressed")) << "the scan creates nothing";

    write_sized(t / "real/a.jpg", 300000);
    fs::create_directory_symlink(t / "real", t / "alias");
    auto linked = scan_folder(engine, app, (t / "alias").string());
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(linked->image_count, 1u);
    // A root that is itself a link is followed, unlike links met during the walk, and the output
    // folder takes the link's name, not its target's.
    EXPECT_EQ(stored_queue(engine)->files[0].output_path, (t / "alias_compressed/a.jpg").string());
}

// Dropped or handed-over paths: files as they are, folders walked to the bottom as a scan walks
// them; each photo or video once, with its size, the rest counted as skipped.
TEST(CollectFiles, FilesAndFoldersWalkedAsAScanWalks) {
    TempDir t;
    write_sized(t / "top.JPG", 5);
    write_sized(t / "lib/a.mp4", 7);
    write_sized(t / "lib/notes.txt", 1);
    write_sized(t / "lib/deep/er/b.heic", 9);
    write_sized(t / "lib/deep/.hidden.png", 3);
    write_sized(t / "lib/.parvula-work-1/half.jpg", 4);  // a run's work folder: passed over
    fs::create_symlink(t / "top.JPG", t / "lib/link.jpg");     // a link inside a folder: not followed
    fs::create_symlink(t / "lib", t / "lib-link");             // a link given itself is followed
    // a.mp4 is reached twice, through lib and by its own path, but listed once. notes.txt is also
    // reached twice and counted as skipped both times; with link.jpg that makes three. half.jpg is
    // not counted, since its folder is never entered.
    auto r = collect_files({(t / "top.JPG").string(), (t / "lib").string(), (t / "lib/a.mp4").string(),
                            (t / "lib/notes.txt").string()});
    ASSERT_TRUE(r.ok()) << r.error();
    std::map<std::string, std::uint64_t> files;
    for (auto& f : r->files) files[f.path] = f.size;
    // The map folds equal paths together, so the two sizes match only if no path was listed twice.
    EXPECT_EQ(r->files.size(), files.size()) << "each file once";
    EXPECT_EQ(files, (std::map<std::string, std::uint64_t>{{(t / "top.JPG").string(), 5},
                                                            {(t / "lib/a.mp4").string(), 7},
                                                            {(t / "lib/deep/er/b.heic").string(), 9},
                                                            {(t / "lib/deep/.hidden.png").string(), 3}}));
    EXPECT_EQ(r->skipped, 3u) << "notes.txt twice and the link";

    auto linked = collect_files({(t / "lib-link").string()});
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(linked->files.size(), 3u);

    // A path that cannot be read is listed as such, and the others are still collected.
    write_sized(t / "shut/c.jpg", 4);
    fs::permissions(t / "shut", fs::perms::none);
    // When the tests run as root the folder can be read despite its permissions. Then c.jpg is
    // collected as well, giving two files, and only the missing path is unreadable.
    const bool root_reads_anyway = access((t / "shut").c_str(), R_OK) == 0;
    auto partly = collect_files({(t / "gone").string(), (t / "top.JPG").string(), (t / "shut").string()});
    fs::permissions(t / "shut", fs::perms::owner_all);
    ASSERT_TRUE(partly.ok()) << partly.error();
    ASSERT_EQ(partly->files.size(), root_reads_anyway ? 2u : 1u);
    EXPECT_EQ(partly->files[0].path, (t / "top.JPG").string());
    std::vector<std::string> unreadable{(t / "gone").string()};
    if (!root_reads_anyway) unreadable.push_back((t / "shut").string());
    EXPECT_EQ(partly->unreadable, unreadable);

    // As the page calls it.
    Engine engine;
    PageCalls calls(engine, std::make_shared<TestApp>());
    auto answer = calls.call("collect_files", nlohmann::json{{"paths", {(t / "top.JPG").string()}}}.dump());
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->value : "");
    EXPECT_EQ(answer->value, nlohmann::json::parse(R"({"files": [{"path": ")" + (t / "top.JPG").string() +
                                                   R"(", "size": 5}], "skipped": 0, "unreadable": []})"));
    // The length is passed because a string built from the bare literal would end at the NUL and
    // the command would get the harmless path "/a".
    auto nul = calls.call("collect_files", nlohmann::json{{"paths", {std::string("/a\0b", 4)}}}.dump());
    ASSERT_TRUE(nul);
    EXPECT_FALSE(nul->ok);
    EXPECT_EQ(nul->value, "invalid args `paths` for command `collect_files`: a path must not contain a NUL byte");
}
