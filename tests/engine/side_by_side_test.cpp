// Photos encoded side by side, videos alone with their own progress.
#include <chrono>
#include <numeric>
#include <thread>

#include "engine/commands/commands.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Keys are paths relative to dir, so the results of two runs into different folders can be
// compared directly.
std::map<std::string, std::string> outputs_of(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().lexically_relative(dir).string()] = read_file(e.path());
    return out;
}

}  // namespace

// Runs the same nine files with a limit of one and then of four, and expects no difference beyond
// the time taken and the output folder. The mix holds a corrupt photo and a video, so failures and
// the video's turn are compared as well.
TEST(SideBySide, SameResultsEventsAndBytesAsOneAtATime) {
    Engine engine;
    TempDir in, t;
    std::vector<std::pair<const char*, const char*>> files = {
        {"landscape_4000x3000.jpg", "a.jpg"}, {"fullhd_1920x1080.png", "b.png"}, {"corrupt.jpg", "c.jpg"},
        {"photo.heic", "d.heic"},             {"small_640x480.jpg", "e.jpg"},    {"clip_high.mp4", "f.mp4"},
        {"odd_1001x801.webp", "g.webp"},      {"portrait_1080x1920.jpg", "h.jpg"}, {"square_1500x1500.jpg", "i.jpg"},
    };
    std::vector<std::string> paths;
    for (auto [from, to] : files) {
        copy_media(from, in / to);
        paths.push_back((in / to).string());
    }
    InputSnapshot snapshot;
    snapshot.add(in.path());
    const CompressionSettings settings{"best", "reduced", "ultra-fast"};

    struct Run {
        CompressionResults results;
        std::vector<std::uint64_t> currents;
        std::map<std::string, std::string> outputs;
    };
    // Each run has its own output folder and its own TestApp, so files and events do not mix. The
    // checks inside are EXPECT because ASSERT needs a function that returns void, and this one
    // returns a Run.
    auto run_with = [&](std::size_t limit, const fs::path& out) {
        engine.set_parallel_image_limit(limit);
        TestApp app;
        EXPECT_TRUE(setup_files_compression(engine, app, out.string(), paths, settings).ok());
        auto r = start_compression(engine, app);
        EXPECT_TRUE(r.ok());
        Run run{*r, {}, outputs_of(out)};
        for (auto& e : app.events_named("compression:progress")) run.currents.push_back(e.payload["current"]);
        return run;
    };
    auto one = run_with(1, t / "one");
    auto four = run_with(4, t / "four");

    std::vector<std::uint64_t> in_order(paths.size());
    std::iota(in_order.begin(), in_order.end(), 1);
    EXPECT_EQ(four.currents, in_order) << "one event per file, as each starts, in queue order";
    EXPECT_EQ(one.currents, in_order);
    // Time and folder differ between any two runs, so they are levelled before the results are
    // compared as a whole.
    four.results.time_taken = one.results.time_taken;
    four.results.compressed_folder = one.results.compressed_folder;
    for (auto* run : {&one, &four})  // each in its own folder: compared by name
        for (auto& f : run->results.files)
            if (f.output) f.output = fs::path(*f.output).filename().string();
    EXPECT_EQ(four.results, one.results);
    EXPECT_EQ(four.results.failed_files, std::vector<std::string>{paths[2]});
    EXPECT_EQ(four.results.compressed_images, 6u);
    // Nine inputs less the corrupt one. With six compressed images and one video, the remaining
    // photo has a result without counting as compressed.
    ASSERT_EQ(four.outputs.size(), 8u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole media files.
    EXPECT_TRUE(four.outputs == one.outputs) << "every result byte for byte the same";
    snapshot.expect_unchanged();
}

TEST(SideBySide, AStopEndsEveryRunningEncodeAndStartsNoNewFile) {
    Engine engine;
    TempDir in, out, tools;
    // Photo workers that would never answer by themselves.
    fake_tool(tools.path(), "parvula-photo-worker", "exec sleep 60");
    TestApp app(tools.path());
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        write_sized(in / ("p" + std::to_string(i) + ".jpg"), 300000);
        paths.push_back((in / ("p" + std::to_string(i) + ".jpg")).string());
    }
    engine.set_parallel_image_limit(3);
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), paths, CompressionSettings{}).ok());
    // Waits for three start events, one per slot, then a little longer so that the workers are
    // really running when the stop comes.
    std::thread stopper([&] {
        while (app.events_named("compression:progress").size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine.request_compression_stop();
    });
    auto started = std::chrono::steady_clock::now();
    auto r = start_compression(engine, app);
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    ASSERT_TRUE(r.ok());
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "all three encodes were ended within about a second";
    EXPECT_EQ(app.events_named("compression:progress").size(), 3u) << "no file started after the stop";
    EXPECT_TRUE(r->failed_files.empty()) << "a stop is no failure";
    std::vector<FileOutcome> outcomes;
    for (auto& f : r->files) outcomes.push_back(f.outcome);
    // With a limit of three, the first three photos were running and are stopped; the other three
    // never had a turn.
    EXPECT_EQ(outcomes, (std::vector<FileOutcome>{FileOutcome::stopped, FileOutcome::stopped, FileOutcome::stopped,
                                                  FileOutcome::not_started, FileOutcome::not_started,
                                                  FileOutcome::not_started}));
    // This holds only when the workers have been waited for as well as ended: a dead child not yet
    // collected would still be found.
    EXPECT_TRUE(no_children_left());
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// The video is second in the queue, so its events carry place 2. The rate is checked against the
// time of the whole run.
TEST(FileProgress, AVideoReportsFractionsRisingToOneAtMostFourTimesASecond) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("small_640x480.jpg", in / "a.jpg");
    copy_media("long_720p.mp4", in / "long.mp4");
    ASSERT_TRUE(setup_files_compression(engine, app, out.path().string(), {(in / "a.jpg").string(), (in / "long.mp4").string()},
                                        {"great", "original", "ultra-fast"})
                    .ok());
    auto started = std::chrono::steady_clock::now();
    auto r = start_compression(engine, app);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->compressed_videos, 1u);

    auto events = app.events_named("compression:file-progress");
    ASSERT_GE(events.size(), 2u) << "some progress during the encode, then its end";
    double last = 0;
    for (auto& e : events) {
        EXPECT_EQ(e.payload["current"], 2) << "the video's place; the photo reports nothing";
        double f = e.payload["fraction"];
        // The small tolerance lets a fraction repeat but not fall.
        EXPECT_GT(f, last - 1e-12);
        EXPECT_LE(f, 1.0);
        last = f;
    }
    EXPECT_EQ(last, 1.0);
    // Four events a second, plus two to spare for the rounding down and the closing event: a run
    // of 3.2 seconds may send 12 + 2 = 14.
    EXPECT_LE(events.size(), static_cast<std::size_t>(seconds * 4) + 2);
}
