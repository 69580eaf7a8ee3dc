/*
 * Checks what photo and video encodes produce and how they fail. Tables pin down the pure parts,
 * the reduced size, the photo quality and FFmpeg's argument list; further tests encode media files
 * into a temporary folder and measure the results with ffprobe or FFmpeg. An encode takes an
 * atomic stop flag, which another thread may raise while it runs, and its own settings. Where
 * files must stay untouched, a snapshot is taken after they are set up and compared once the
 * encodes are done. Failures are read from the returned outcome, by kind, by message or by plain
 * reason.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/tool_runner.hpp"
#include "engine/photo_worker/size_rule.hpp"
#include "engine/compression/scale_filter.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

std::string failure_text(const CompressionOutcome& r) { return r.ok() ? "ok" : debug_form(r.error()); }

// The order is quality, size, speed. All three are plain strings, so a swapped pair compiles, and
// an unknown word is not refused but falls back to a default.
CompressionSettings settings(std::string q, std::string s, std::string sp = "fast") {
    return {std::move(q), std::move(s), std::move(sp)};
}

}  // namespace

// The photo pipeline's sizes are FFmpeg's reducing filter's, down to the rounding: checked
// against the filter itself on pictures of every awkward shape.
TEST(PhotoSizes, ReducedExactlyAsTheReducingFilter) {
    TempDir t;
    const photo::PictureSize cases[] = {
        {1, 1},       {2, 3},       {640, 480},   {1279, 719},  {1280, 720},  {1281, 1},   {719, 1279},
        {1001, 801},  {1500, 1500}, {1919, 1079}, {2559, 1439}, {2560, 1440}, {2561, 1441}, {1439, 2561},
        {4000, 3000}, {4001, 3001}, {5000, 3},    {3, 5000},    {1283, 1277},
    };
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const auto out = t / (size + ".png");
        // One frame of flat grey, cut off by -frames:v 1 as the colour source never ends. rgb24
        // has no subsampled chroma, so odd shapes such as 1281x1 reach the filter as they are.
        auto run = run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                           "color=c=gray:s=" + size + ",format=rgb24", "-frames:v", "1", "-vf",
                                           std::string(kReducingFilter), out.string()},
                                true);
        ASSERT_TRUE(run && run->exited_zero()) << (run ? run->err : "");
        const auto want = photo::reduced_size(c);
        EXPECT_EQ(dimensions(out), std::to_string(want.width) + "x" + std::to_string(want.height));
    }
}

TEST(PhotoSizes, GradesToQualities) {
    EXPECT_GT(photo_quality(Quality::best), photo_quality(Quality::great));
    EXPECT_GT(photo_quality(Quality::great), photo_quality(Quality::good));
    // Anything else is the default grade.
    for (const char* other : {"Best", "", "low"}) {
        // "Best" with a capital counts as unknown: the words are matched exactly. value() then
        // gives great, while text() still returns what was written.
        const Choice<Quality> given(other);
        EXPECT_EQ(photo_quality(given.value()), photo_quality(Quality::great)) << other;
        EXPECT_EQ(given.text(), other) << "kept as given";
    }
}

TEST(VideoArguments, ThirtySixInOrder) {
    const std::string reduce(kReducingFilter);
    // -max_pixels stands before -i because FFmpeg applies options to the file that follows them,
    // here the input. -map_metadata 0 carries the input's tags over, and the empty location values
    // then delete those three.
    EXPECT_EQ(video_ffmpeg_args("/in/c.mov", "/out/c.mp4", settings("great", "reduced", "super-fast")),
              (std::vector<std::string>{"-max_pixels", "100000000", "-i", "/in/c.mov", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "26",
                                        "-vf", reduce, "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-preset", "fast",
                                        "-threads", "0", "-fps_mode", "vfr", "-movflags", "+faststart", "-map_metadata", "0",
                                        "-metadata", "location=", "-metadata", "location-eng=", "-metadata",
                                        "com.apple.quicktime.location.ISO6709=", "-y", "/out/c.mp4"}));
    const std::string tone_map(kToneMapToSdr);
    // Expected values for each mix of words and probe. The row "GOOD", "", "original " has no
    // known word in it and so gets the defaults: CRF 26, preset fast and the reducing filter.
    struct Case {
        const char *quality, *speed, *size;
        VideoProbe probe;
        const char *crf, *preset;
        std::string filter;
        const char *audio_rate, *channels;
    } cases[] = {
        {"best", "fast", "original", {}, "24", "medium", "scale=-1:-1", "128k", "2"},
        {"good", "ultra-fast", "reduced", {}, "28", "faster", reduce, "128k", "2"},
        {"GOOD", "", "original ", {}, "26", "fast", reduce, "128k", "2"},
        // Above 30 fps only under a reducing size; a phone's 30 fps is not above 30.
        {"great", "fast", "reduced", {VideoRange::standard, 60, 1}, "26", "medium", "fps=30," + reduce, "64k", "1"},
        {"great", "fast", "reduced", {VideoRange::standard, 59.94, 2}, "26", "medium", "fps=30000/1001," + reduce, "128k", "2"},
        {"great", "fast", "original", {VideoRange::standard, 60, 6}, "26", "medium", "scale=-1:-1", "128k", "2"},
        {"great", "fast", "reduced", {VideoRange::standard, 30.02, 2}, "26", "medium", reduce, "128k", "2"},
        // HDR is tone-mapped once scaled.
        {"great", "fast", "reduced", {VideoRange::hlg, 120, 0}, "26", "medium", "fps=30," + reduce + "," + tone_map,
         "128k", "2"},
    };
    // Under a reducing size, 60 and 120 fps are brought to 30, and 59.94 to 30000/1001, about
    // 29.97, which is half of it; 30.02 is left alone. Mono sound gets 64k and one channel; with
    // 0, 2 or 6 channels in the probe it is 128k and two.
    for (const auto& c : cases) {
        auto args = video_ffmpeg_args("/a.mov", "/b.mp4", settings(c.quality, c.size, c.speed), c.probe);
        // HDR adds eight arguments, all after position 19 counted from 0, so the positions checked
        // below hold for both lengths: 9 is the value of -crf, 11 of -vf, 15 of -b:a, 17 of -ac
        // and 19 of -preset.
        ASSERT_EQ(args.size(), c.probe.range == VideoRange::standard ? 36u : 44u);
        EXPECT_EQ(args[9], c.crf);
        EXPECT_EQ(args[19], c.preset);
        EXPECT_EQ(args[11], c.filter);
        EXPECT_EQ(args[15], c.audio_rate);
        EXPECT_EQ(args[17], c.channels);
    }
}

TEST(CompressImage, ReducingFilterDimensions) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    InputSnapshot inputs;
    inputs.add(PARVULA_TEST_MEDIA_DIR);
    CompressionSettings chosen = settings("great", "reduced");
    // 4000x3000 is halved; 1920x1080 stops at 1280x720, where half would be 960x540; 1001x801 is
    // small enough to lose only the odd pixel each way; 640x480 is unchanged.
    struct Case {
        const char *input, *expected;
    } cases[] = {
        {"landscape_4000x3000.jpg", "2000x1500"}, {"fullhd_1920x1080.png", "1280x720"},
        {"portrait_1080x1920.jpg", "720x1280"},   {"odd_1001x801.webp", "1000x800"},
        {"square_1500x1500.jpg", "1280x1280"},    {"small_640x480.jpg", "640x480"},
    };
    for (const auto& c : cases) {
        // Nothing here creates the folders nested/deeper: the encode has to. The input's full name
        // is kept in the output's, extension included, so results stay apart.
        auto out = t / "nested/deeper" / (std::string(c.input) + ".jpg");
        auto r = encode_photo_file(app, media(c.input).string(), out.string(), stop, chosen);
        ASSERT_TRUE(r.ok()) << c.input << ": " << failure_text(r);
        EXPECT_EQ(dimensions(out), c.expected) << c.input;
    }
    chosen = settings("great", "original");
    auto out = t / "kept.jpg";
    ASSERT_TRUE(encode_photo_file(app, media("fullhd_1920x1080.png").string(), out.string(), stop, chosen).ok());
    EXPECT_EQ(dimensions(out), "1920x1080");

    chosen = settings("great", "reduced");
    auto video = t / "wide.mp4";
    ASSERT_TRUE(encode_video_file(app, media("wide_2560x1440.mp4").string(), video.string(), stop, chosen).ok());
    EXPECT_EQ(dimensions(video), "1280x720");
    inputs.expect_unchanged();
}

TEST(CompressImage, AHeicsResultIsTheOnlyFileWritten) {
    TempDir in, out;
    TestApp app;
    std::atomic<bool> stop{false};
    copy_media("photo.heic", in / "PHOTO.HEIC");
    write_file(in / "broken.heic", "not a heic file");
    // A user's file with the temporary's natural name stays untouched.
    write_file(out / "PHOTO_tmp.jpg", "mine");
    write_file(out / "broken_tmp.jpg", "mine too");
    // Taken once the user's files are in place and before the first encode; the output folder is
    // included, so the two _tmp files are covered as well.
    InputSnapshot inputs;
    inputs.add(in.path());
    inputs.add(out.path());

    auto r = encode_photo_file(app, (in / "PHOTO.HEIC").string(), (out / "PHOTO.jpg").string(), stop, {});
    ASSERT_TRUE(r.ok()) << failure_text(r);
    EXPECT_EQ(dimensions(out / "PHOTO.jpg"), "1280x960");

    auto bad = encode_photo_file(app, (in / "broken.heic").string(), (out / "broken.jpg").string(), stop, {});
    ASSERT_FALSE(bad.ok());
    ASSERT_NE(bad.error().kind, ErrorKind::io);
    EXPECT_FALSE(bad.error().message.empty()) << "the decoder's reason";

    // Nothing but the result was added, and nothing existing was changed.
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"PHOTO.jpg", "PHOTO_tmp.jpg", "broken_tmp.jpg"}));
    inputs.expect_unchanged();
}

TEST(CompressImage, FailuresAndRelativeNames) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    CompressionSettings chosen = settings("great", "reduced");
    auto corrupt = encode_photo_file(app, media("corrupt.jpg").string(), (t / "c.jpg").string(), stop, chosen);
    EXPECT_EQ(failure_text(corrupt), "CommandFailed(\"The photo could not be decoded\")");
    EXPECT_FALSE(fs::exists(t / "c.jpg"));

    // What the decoder said reaches the reason.
    write_file(t / "garbage.png", "not a picture at all");
    auto garbage = encode_photo_file(app, (t / "garbage.png").string(), (t / "g.jpg").string(), stop, chosen);
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().text(), "The photo could not be decoded: Not a JPEG, PNG, WebP or HEIC picture");

    // A picture too large to decode safely is refused by the decoder, with that reason.
    auto huge = encode_photo_file(app, media("huge_16000x16000.png").string(), (t / "h.jpg").string(), stop, chosen);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().text(), kTooManyPixels);
    EXPECT_FALSE(fs::exists(t / "h.jpg"));

    write_file(t / "file", "");
    // "file" is a regular file, so nothing can be created below it: the error is io, not one of
    // the decoder's.
    auto no_folder = encode_photo_file(app, media("small_640x480.jpg").string(), (t / "file/x.jpg").string(), stop, chosen);
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().kind, ErrorKind::io);

    // Names that FFmpeg would otherwise read as an option and as a protocol.
    copy_media("small_640x480.jpg", t / "-photo.jpg");
    copy_media("small_640x480.jpg", t / "concat:x.jpg");
    auto old = fs::current_path();
    // The names must be relative to begin with "-" or "concat:", as an absolute path begins with
    // "/". The working directory belongs to the whole process, so it is put back before the
    // results are checked.
    fs::current_path(t.path());
    auto dash = encode_photo_file(app, "-photo.jpg", "-out.jpg", stop, chosen);
    auto proto = encode_photo_file(app, "concat:x.jpg", "concat:y.jpg", stop, chosen);
    fs::current_path(old);
    EXPECT_TRUE(dash.ok()) << failure_text(dash);
    EXPECT_TRUE(proto.ok()) << failure_text(proto);
    EXPECT_EQ(dimensions(t / "-out.jpg"), "640x480");
    EXPECT_EQ(dimensions(t / "concat:y.jpg"), "640x480");
}

TEST(CompressImage, NamesWithSequencePatternsAreSingleFiles) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    CompressionSettings chosen = settings("great", "original");
    copy_media("small_640x480.jpg", t / "in%d.jpg");
    copy_media("portrait_1080x1920.jpg", t / "in1.jpg");
    write_file(t / "out1.jpg", "someone else's");
    // Read as a sequence pattern, in%d.jpg would match in1.jpg, a 1080x1920 photo, and out%d.jpg
    // would become out1.jpg. The 640x480 result and the unchanged out1.jpg show that neither
    // happened.
    auto done = encode_photo_file(app, (t / "in%d.jpg").string(), (t / "out%d.jpg").string(), stop, chosen);
    ASSERT_TRUE(done.ok()) << failure_text(done);
    // ffprobe reads "%d" as a pattern too: look at a copy.
    fs::copy_file(t / "out%d.jpg", t / "check.jpg");
    EXPECT_EQ(dimensions(t / "check.jpg"), "640x480");
    EXPECT_EQ(read_file(t / "out1.jpg"), "someone else's");
}

// Every frame at its time, 60 fps halved only when the size is, HDR as bright as in SDR, and
// the sound's channels: checked on the results with ffprobe.
TEST(CompressVideo, FramesLightAndSoundAsFilmed) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    // Returns the bare value ffprobe prints, without its line end. A failed run gives "?", which
    // no row expects, so it cannot pass for the empty string that stands for no audio stream.
    auto probe = [](const fs::path& p, const char* streams, const char* entries, bool count = false) {
        std::vector<std::string> args = {"-v", "error", "-select_streams", streams, "-show_entries", entries,
                                         "-of", "csv=p=0", p.string()};
        // ffprobe fills in nb_read_frames only when this option makes it decode and count the
        // frames.
        if (count) args.insert(args.begin(), "-count_frames");
        auto run = run_captured("ffprobe", args, true);
        std::string s = run && run->exited_zero() ? run->out : "?";
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    };
    // The mean of every frame's luma plane (8-bit, as the encodes and the SDR source are).
    auto mean_luma = [](const fs::path& p) {
        auto run = run_captured("ffmpeg", {"-v", "error", "-nostdin", "-i", p.string(), "-f", "rawvideo", "-pix_fmt",
                                           "yuv420p", "-"},
                                true);
        // The clips measured are 64x64. In yuv420p a frame has 4096 luma bytes and then two chroma
        // planes of 1024 each, 6144 in all.
        constexpr std::size_t luma = 64 * 64, frame = luma * 3 / 2;
        // Gives -1 for a failed run or an output that is not whole frames, as a clip of another
        // size could give. That fails the checks below, which want a positive mean and a ratio
        // near 1.
        if (!run || !run->exited_zero() || run->out.empty() || run->out.size() % frame != 0) return -1.0;
        double sum = 0;
        // Adds up the first 4096 bytes of each 6144-byte frame and skips its chroma. The cast
        // matters where char is signed: a luma of 200 would otherwise count as -56.
        for (std::size_t at = 0; at < run->out.size(); at += frame)
            for (std::size_t i = 0; i < luma; ++i) sum += static_cast<unsigned char>(run->out[at + i]);
        return sum / static_cast<double>(run->out.size() / frame * luma);
    };
    struct Case {
        const char *media, *size;
        const char* frames;
        const char* rate;          // nullptr: variable, not checked
        const char* channels;      // "": no audio stream
        const char* luma_of;       // the SDR original of an HDR clip
    } cases[] = {
        {"vfr_30_15.mp4", "reduced", "45", nullptr, "", nullptr},
        {"fps60_mono.mp4", "reduced", "30", "30/1", "1", nullptr},
        {"fps60_mono.mp4", "original", "60", "60/1", "1", nullptr},
        {"silent_51.mp4", "reduced", "25", "25/1", "2", nullptr},
        {"grey_hlg.mp4", "reduced", "25", "25/1", "", "grey_sdr.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + c.size);
        auto out = t / (std::string(c.size) + "_" + c.media);
        auto done = encode_video_file(app, media(c.media).string(), out.string(), stop, settings("great", c.size, "ultra-fast"));
        ASSERT_TRUE(done.ok()) << failure_text(done);
        EXPECT_EQ(probe(out, "v:0", "stream=nb_read_frames", true), c.frames);
        if (c.rate) {
            EXPECT_EQ(probe(out, "v:0", "stream=avg_frame_rate"), c.rate);
        }
        EXPECT_EQ(probe(out, "a", "stream=channels"), c.channels);
        if (c.luma_of) {
            const double want = mean_luma(media(c.luma_of)), got = mean_luma(out);
            ASSERT_GT(want, 0);
            EXPECT_NEAR(got / want, 1.0, 0.05) << got << " against " << want;
        }
    }
}

TEST(CompressVideo, StopKillsTheEncodeWithinASecond) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        stop = true;
    });
    testing::internal::CaptureStdout();
    auto r = encode_video_file(app, media("long_720p.mp4").string(), (t / "long.mp4").string(), stop, {});
    auto out = testing::internal::GetCapturedStdout();
    // Joined before the checks, since the thread uses stop by reference and destroying a joinable
    // thread ends the program.
    raiser.join();
    EXPECT_EQ(failure_text(r), "CommandFailed(\"Compression stopped by user\")");
    EXPECT_EQ(out, "---------------- COMPRESSION STOP CHILD --------------\n");
    EXPECT_TRUE(no_children_left());
}

TEST(CompressVideo, OverrunsFailWithAPlainReason) {
    // Frames over the photos' pixel cap are refused by the decoder, at once; an encode out of
    // address space (here a small cap in place of the generous one) fails as soon as it runs out.
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    auto program = (fs::path(PARVULA_RESOURCE_DIR) / "resources/ffmpeg").string();
    struct Case {
        const char* name;
        std::uint64_t address_space;  // 0: the encoder's own cap
        const char* reason;
    } cases[] = {
        {"big_frames.mkv", 0, kTooManyPixels},
        // Small enough that the decoder's first frame buffers are refused (and said so): a
        // little more, and x264 may fail to start a thread instead, which it does not report
        // as memory.
        {"wide_2560x1440.mp4", 300ull << 20, kUnsafeToRead},
    };
    for (const auto& c : cases) {
        auto out = t / (std::string(c.name) + ".mp4");
        auto started = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Wraps both ways of encoding so that they give one outcome. encode_video_file takes no
        // memory limit, so the row with a cap hands its argument list to run_watched directly,
        // with 300 MiB of address space.
        auto r = [&]() -> CompressionOutcome {
            const auto chosen = settings("great", "original");
            if (c.address_space == 0) return encode_video_file(app, media(c.name).string(), out.string(), stop, chosen);
            SpawnOptions cap;
            cap.address_space_limit = c.address_space;
            return detail::run_watched(program, video_ffmpeg_args(media(c.name).string(), out.string(), chosen), stop,
                                       ExitWait::automatic, -1, {}, cap);
        }();
        // Both captures end here, before the next row starts new ones, as googletest allows one
        // capture per stream at a time. The text is dropped.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(plain_reason(r.error(), true), c.reason) << c.name << ": " << r.error().text();
        EXPECT_LT(took, std::chrono::seconds(15)) << c.name;
        EXPECT_TRUE(no_children_left());
    }
}

TEST(CompressVideo, KeepsTheSettingsItStartedWith) {
    // Settings stored while a video encodes (a new file list set up meanwhile) neither wait
    // for the encode nor change it: it has its own copy.
    Engine engine;
    TempDir t;
    auto args = t / "args";
    // It writes an empty result (after "-y"), which the encode then marks as its own.
    fake_tool(t.path(), "ffmpeg",
              "sleep 1; echo \"$@\" > '" + args.string() + "'; p=; for a; do [ \"$p\" = -y ] && : > \"$a\"; p=$a; done");
    TestApp app(t.path());
    std::atomic<bool> stop{false};
    const CompressionSettings chosen{"best", "original", "fast"};
    std::thread encode([&] { EXPECT_TRUE(encode_video_file(app, media("clip.mov").string(), (t / "o.mp4").string(), stop, chosen).ok()); });
    // Timing carries this test: the fake tool writes its arguments after sleeping for 1 s, so at
    // 300 ms the encode should be under way and the file not exist yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        // The lock must be had while the tool still sleeps. If an encode held the store until its
        // end, args would exist by the time the lock was won. The inner block releases the lock
        // before the join.
        auto stored = engine.settings().lock();
        EXPECT_FALSE(fs::exists(args)) << "the store waited for the encode";
        *stored = {"low", "reduced", "ultra-fast"};
    }
    encode.join();
    // "best" gives CRF 24; the stored "low" is no known word and would have given 26.
    EXPECT_NE(read_file(args).find("-crf 24"), std::string::npos) << read_file(args);
}
