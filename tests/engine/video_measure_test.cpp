/*
 * Checks how a video's duration, picture size and encoding properties are obtained from mediainfo:
 * first the parsers on literal text, then the real program on sample clips, then fake programs and
 * named pipes for failures and hangs. A duration that cannot be read comes back as an empty
 * optional. Batch calls are compared index by index with single calls, which serve as the
 * reference. Calls that might block keep their results in shared pointers, so one that outlives
 * its time limit does not write to dead locals.
 */
#include <sys/stat.h>

#include <cmath>

#include "support.hpp"
#include "engine/media/video_measure.hpp"
#include "engine/media/mediainfo.hpp"

using namespace parvula;
using namespace parvula::test;

TEST(VideoDuration, ParsesMediaInfoMilliseconds) {
    // Milliseconds become seconds, 12345.5 / 1000 = 12.3455, and surrounding white space is
    // ignored. Trailing text such as "ms" rejects the whole value instead of yielding 12.
    EXPECT_DOUBLE_EQ(*parse_mediainfo_duration("  12345.5 \n"), 12.3455);
    EXPECT_DOUBLE_EQ(*parse_mediainfo_duration("1000"), 1.0);
    EXPECT_FALSE(parse_mediainfo_duration(""));
    EXPECT_FALSE(parse_mediainfo_duration("\n"));
    EXPECT_FALSE(parse_mediainfo_duration("12 ms"));
}

TEST(VideoDuration, ReadsTheDurationAndTheFirstPictureSize) {
    struct Case {
        const char* text;
        std::optional<double> duration;
        // Width times height of the first video stream; 0 stands for no known size.
        std::uint64_t pixels;
    };
    // The two answers are independent: an empty G line loses the duration but keeps 1920 × 1080 =
    // 2,073,600 pixels, and an empty V line loses just the size.
    const Case cases[] = {
        {"G2000\nV320|240\n", 2.0, 320 * 240},
        {"G1000\nV3840|2160\nV640|360\n", 1.0, 3840ull * 2160},  // the first video stream
        {"G5000\n", 5.0, 0},                                      // no video stream
        {"G\nV1920|1080\n", std::nullopt, 1920 * 1080},           // no duration
        {"G1000\nV|\n", 1.0, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto m = parse_video_measure(c.text);
        EXPECT_EQ(m.duration, c.duration) << c.text;
        EXPECT_EQ(m.pixels, c.pixels) << c.text;
    }
}

TEST(VideoDuration, RealMediaInfo) {
    TestApp app;
    for (auto name : {"clip_low.mp4", "clip.avi", "clip.mov", "clip.mpg", "clip.mkv", "clip.webm"}) {
        auto d = get_video_duration(app, media(name).string());
        ASSERT_TRUE(d) << name;
        // The tolerance allows for containers that store slightly different lengths for the same
        // clip.
        EXPECT_NEAR(*d, 1.0, 0.05) << name;
    }
    TempDir t;
    write_file(t / "empty.mp4", "");
    write_file(t / "text.mp4", "not a video");
    EXPECT_FALSE(get_video_duration(app, (t / "empty.mp4").string()));
    EXPECT_FALSE(get_video_duration(app, (t / "text.mp4").string()));
    EXPECT_FALSE(get_video_duration(app, "/no/such/file.mp4"));
    // This file was not created, and the byte 0xff cannot occur in valid UTF-8.
    EXPECT_FALSE(get_video_duration(app, (t / "bad\xff.mp4").string()));
    TestApp unresolved;
    unresolved.resolve_error = "none";
    EXPECT_FALSE(get_video_duration(unresolved, media("clip_low.mp4").string()));
}

TEST(VideoDuration, SeveralFilesInOneRunAnswerAsEachAlone) {
    TestApp app;
    TempDir t;
    write_file(t / "text.mp4", "not a video");
    // Opening a pipe that has no writer blocks a reader, so one such name could hold up the whole
    // batch.
    ASSERT_EQ(mkfifo((t / "pipe.mp4").c_str(), 0600), 0);
    std::vector<std::string> paths;
    for (auto name : {"clip_low.mp4", "clip.avi", "clip.mov", "clip.mpg", "clip.mkv", "clip.webm", "clip_hlg.mp4"})
        paths.push_back(media(name).string());
    // Each name goes in at index 2, so the failing files sit among the good ones as missing, pipe,
    // text. An answer that slipped by one place would then show up in the comparison. clip_hlg.mp4
    // stays last, which measures.back() below relies on.
    for (auto name : {"text.mp4", "pipe.mp4", "missing.mp4"}) paths.insert(paths.begin() + 2, (t / name).string());
    auto together = get_video_durations(app, paths);
    ASSERT_EQ(together.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(together[i], get_video_duration(app, paths[i])) << paths[i];
    // Seven sample clips have a duration; the three inserted names have none.
    EXPECT_EQ(std::count_if(together.begin(), together.end(), [](auto& d) { return d.has_value(); }), 7);
    // The pictures' sizes come with them, each as when asked alone.
    auto measures = measure_videos(app, paths);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(measures[i], measure_video(app, paths[i])) << paths[i];
    EXPECT_EQ(measure_video(app, media("clip_low.mp4").string()).pixels, 320u * 240);
    // And what an encode depends on: HDR and ten bits; frame rate and mono sound.
    EXPECT_EQ(measures.back().probe, (VideoProbe{VideoRange::hlg, 25, 0, 10}));
    // The fields are range, frame rate, audio channels and bit depth: standard range, 60 frames a
    // second, mono, 8 bits.
    EXPECT_EQ(measure_video(app, media("fps60_mono.mp4").string()).probe, (VideoProbe{VideoRange::standard, 60, 1, 8}));

    // A run that fails leaves each file to be asked about alone.
    write_file(t / "unknown.mp4", "x");
    TempDir tools;
    // The script fails when its arguments contain CompleteName, as the batch query's do, and
    // otherwise gives the canned answer.
    fake_tool(tools.path(), "mediainfo",
              "case \"$*\" in *CompleteName*) exit 1;; esac; " + std::string(kFakeMediainfoAnswer));
    TestApp failing(tools.path());
    testing::internal::CaptureStderr();
    auto alone = get_video_durations(failing, {media("clip_low.mp4").string(), (t / "unknown.mp4").string()});
    testing::internal::GetCapturedStderr();
    // The 10.0 comes from the fake program, since the real clip lasts about one second; this shows
    // that the single query was made after the batch failed.
    EXPECT_EQ(alone, (std::vector<std::optional<double>>{10.0, std::nullopt}));
}

TEST(VideoDuration, FailingProgramWritesItsLine) {
    TempDir t;
    fake_tool(t.path(), "mediainfo", "echo 'cannot open' >&2; exit 3");
    // The file has to exist, because a path that is not a regular file is turned down before the
    // program is run.
    write_file(t / "x.mp4", "x");
    TestApp app(t.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(get_video_duration(app, (t / "x.mp4").string()));
    // A shell in the removed folder a probe runs in first says that it cannot name it.
    auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("mediainfo failed: ", 0), 0u) << said;
    // One newline comes from echo and the other from the logged line.
    EXPECT_TRUE(said.ends_with("cannot open\n\n")) << said;
}

TEST(VideoDuration, RelativeNameWithALeadingDashIsAFile) {
    TempDir t;
    copy_media("clip_low.mp4", t / "-clip.mp4");
    auto old = fs::current_path();
    fs::current_path(t.path());
    TestApp app;
    auto d = get_video_duration(app, "-clip.mp4");
    // The working folder belongs to the whole process, so it is restored before the ASSERT, which
    // would leave the test on failure.
    fs::current_path(old);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 1.0, 0.05);
}

namespace {

using namespace std::chrono_literals;

// A folder with the playlist "video" beside the pipe it names, and a copy of it that names
// the pipe by its full path.
std::shared_ptr<TempDir> playlist_folder() {
    auto t = std::make_shared<TempDir>();
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(mkfifo((*t / "playlist_segment.ts").c_str(), 0600), 0);
    copy_media("playlist.mp4", *t / "relative.mp4");
    write_file(*t / "absolute.mp4", "#EXTM3U\n#EXTINF:10,\n" + (*t / "playlist_segment.ts").string() + "\n");
    return t;
}

}  // namespace

TEST(VideoDuration, AProbeReadsOnlyItsOwnFileAndEndsInTime) {
    auto t = playlist_folder();
    EXPECT_EQ(mkfifo((*t / "pipe.mp4").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::optional<RunEnd> end;  // nothing: never run
    } cases[] = {
        {"relative.mp4", RunEnd::exited},     // the name it holds leads nowhere
        {"absolute.mp4", RunEnd::timed_out},  // a full name still opens the pipe: the time limit ends it
        {"pipe.mp4", std::nullopt},           // not a regular file
    };
    for (const auto& c : cases) {
        auto answer = std::make_shared<std::optional<CapturedRun>>();
        auto path = (*t / c.name).string();
        auto app = std::make_shared<TestApp>();
        // The probe's own limit is 1 second and the outer one 6, so a pass means that the probe
        // ended by itself. The lambda copies the shared pointers, which keeps their targets alive
        // if it is still blocked.
        ASSERT_TRUE(returns_within(6s, [=] { *answer = run_mediainfo(*app, path, "--Output=General;%Duration%", nullptr, 1s); }))
            << c.name;
        // Presence is compared first, since the next step reads through the optional.
        ASSERT_EQ(answer->has_value(), c.end.has_value()) << c.name;
        if (c.end) {
            EXPECT_EQ((**answer).end, *c.end) << c.name;
        }
    }
    // As the scan asks: no duration, at once.
    auto duration = std::make_shared<std::optional<double>>(1.0);
    auto path = (*t / "relative.mp4").string();
    auto app = std::make_shared<TestApp>();
    ASSERT_TRUE(returns_within(3s, [=] { *duration = get_video_duration(*app, path); }));
    // The value started at 1.0, so an empty one shows that the call did store its answer.
    EXPECT_FALSE(*duration);
}

TEST(VideoDuration, AStopEndsAProbeThatWouldHangWithinASecond) {
    auto t = playlist_folder();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto duration = std::make_shared<std::optional<double>>(1.0);
    auto path = (*t / "absolute.mp4").string();
    auto app = std::make_shared<TestApp>();
    auto started = std::chrono::steady_clock::now();
    auto ended = std::make_shared<std::chrono::steady_clock::time_point>();
    // Raises the flag after half a second, when the probe should already be blocked on the pipe.
    std::thread raiser([stop] {
        std::this_thread::sleep_for(500ms);
        *stop = true;
    });
    bool returned = returns_within(5s, [=] {
        *duration = get_video_duration(*app, path, stop.get());
        *ended = std::chrono::steady_clock::now();
    });
    // Joined before the ASSERT, because leaving the test with a joinable thread would end the
    // process.
    raiser.join();
    ASSERT_TRUE(returned) << "the probe is still blocked";
    EXPECT_FALSE(*duration);
    // 500 ms until the flag rises plus at most one second to react. The end time is taken inside
    // the call, so delay in the waiting helper does not count.
    EXPECT_LT(*ended - started, 1500ms);
    EXPECT_TRUE(no_children_left());
}
