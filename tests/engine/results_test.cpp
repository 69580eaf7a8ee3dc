// What a run hands back: never a result bigger than its input, copies under their own names,
// true colours, an account of each file with reasons in plain words, and progress that
// weighs the work.
#include <lcms2.h>

#include "engine/commands/commands.hpp"
#include "engine/compression/compress.hpp"
#include "support.hpp"
#include "support/colour_difference.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

// Queues the inputs with setup_files_compression and then runs them on the same engine, which
// carries the queue from one call to the other. A setup error comes back as the result's own
// error, so a caller's single check of r covers both steps.
Result<CompressionResults> file_run(Engine& engine, const TestApp& app, const fs::path& out,
                                    const std::vector<fs::path>& inputs, const CompressionSettings& settings) {
    std::vector<std::string> paths;
    for (auto& p : inputs) paths.push_back(p.string());
    auto set = setup_files_compression(engine, app, out.string(), paths, settings);
    if (!set) return fail(set.error());
    return start_compression(engine, app);
}

// Finds an account by the exact path string it was queued under and gives null when there is none.
// The pointer points into r.files, so it is good only while r lives and its list is not changed.
const FileAccount* account_of(const CompressionResults& r, const fs::path& input) {
    for (auto& f : r.files)
        if (f.input == input.string()) return &f;
    return nullptr;
}

}  // namespace

// Runs the same three inputs through three grades and two sizes, six runs in all, and checks each
// account against the files on disk. Rules that hold for each run are checked in the loop over the
// files; outcomes that depend on the size come after it.
TEST(Results, AnEncodeThatIsNotSmallerLeavesTheOriginalInItsPlace) {
    // Inputs squeezed so hard that every grade makes them bigger at their own size.
    TempDir in;
    copy_media("lowq_2400x1600.jpg", in / "lowq.JPG");
    copy_media("blocky_640x480.mp4", in / "blocky.mp4");
    copy_media("landscape_4000x3000.jpg", in / "fine.jpg");
    InputSnapshot inputs;
    inputs.add(in.path());
    for (auto quality : {"good", "great", "best"}) {
        for (auto size : {"original", "reduced"}) {
            SCOPED_TRACE(std::string(quality) + " " + size);
            // A fresh engine and output folder for each combination. Results left from an earlier
            // run would take the names, so a copy would be numbered and the count of three names
            // at the end would be wrong.
            Engine engine;
            TempDir out;
            TestApp app;
            auto r = file_run(engine, app, out.path(), {in / "lowq.JPG", in / "blocky.mp4", in / "fine.jpg"},
                              {quality, size, "ultra-fast"});
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_EQ(r->files.size(), 3u);
            std::uint64_t copied = 0;
            for (auto& f : r->files) {
                // This has to be an ASSERT, because the lines below dereference both optionals.
                ASSERT_TRUE(f.output && f.result_size) << f.input;
                EXPECT_LE(*f.result_size, f.original_size) << f.input << " came out bigger";
                EXPECT_EQ(fs::file_size(*f.output), *f.result_size);
                // A JPEG already as coarse as the grade is copied without an encode at all.
                if (f.outcome == FileOutcome::kept_original || f.outcome == FileOutcome::copied) {
                    // Counted here from the outcomes, so that the run's own copied_files is
                    // checked against a separate tally. A kept original and a plain copy both
                    // count.
                    ++copied;
                    EXPECT_EQ(read_file(*f.output), read_file(f.input)) << "the original, byte for byte";
                    EXPECT_EQ(fs::path(*f.output).filename(), fs::path(f.input).filename()) << "under its own name";
                } else {
                    EXPECT_EQ(f.outcome, FileOutcome::compressed);
                    // Strictly smaller: an encode of equal size is no gain, so it may not be
                    // reported as compressed.
                    EXPECT_LT(*f.result_size, f.original_size);
                }
            }
            EXPECT_EQ(r->copied_files, copied);
            // Each input lands in exactly one of the three counts. A video whose encode was
            // dropped counts as a copied file and not as a compressed video as well, or the sum
            // would pass 3.
            EXPECT_EQ(r->compressed_images + r->compressed_videos + r->copied_files, 3u);
            // The control: a photo with room to shrink must be encoded in all six runs, so a run
            // that merely copied everything would fail here.
            EXPECT_EQ(account_of(*r, in / "fine.jpg")->outcome, FileOutcome::compressed);
            // Only at the original size are the other two outcomes certain. The photo is copied
            // without an encode, while the video is encoded first and the bigger result dropped.
            // With fewer pixels an encode may come out smaller, so there only the general rules
            // above apply.
            if (std::string(size) == "original") {
                EXPECT_EQ(account_of(*r, in / "lowq.JPG")->outcome, FileOutcome::copied);
                EXPECT_EQ(account_of(*r, in / "blocky.mp4")->outcome, FileOutcome::kept_original);
                EXPECT_EQ(r->copied_files_size, fs::file_size(in / "lowq.JPG") + fs::file_size(in / "blocky.mp4"));
            }
            // The dropped encode of the video must not stay beside the copy, under a temporary
            // name or any other.
            EXPECT_EQ(names_in(out.path()).size(), 3u) << "nothing else left behind";
        }
    }
    inputs.expect_unchanged();
}

// A copied file keeps the extension it came with, while an encoded one takes that of its result.
// Five of the six inputs are copied and one is encoded, all into one folder where one name is
// already taken.
TEST(Results, CopiesKeepTheirOwnExtension) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    // The media file to copy in, the name it is queued under, and the name its result must have in
    // the output folder.
    struct Case {
        const char *media, *name, *result;
    } cases[] = {
        {"small.webp", "download.webp", "download.webp"},
        {"small_png.png", "screenshot.png", "screenshot.png"},
        {"small.HEIC", "IMG_1.HEIC", "IMG_1.HEIC"},
        {"clip.mkv", "film.mkv", "film.mkv"},
        {"small_640x480.jpg", "taken.jpeg", "taken_1.jpeg"},  // the "_n" rule on its own name
        {"landscape_4000x3000.jpg", "download.jpg", "download.jpg"},  // encoded: the result's extension
    };
    // Takes the name before the run, so the copy of the queued taken.jpeg has to become
    // taken_1.jpeg. Its content is compared at the end to show that it was not overwritten.
    write_file(out / "taken.jpeg", "someone else's");
    std::vector<fs::path> inputs;
    for (auto& c : cases) {
        copy_media(c.media, in / c.name);
        inputs.push_back(in / c.name);
    }
    auto r = file_run(engine, app, out.path(), inputs, {"great", "original", "ultra-fast"});
    ASSERT_TRUE(r.ok()) << r.error();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* f = account_of(*r, in / c.name);
        ASSERT_TRUE(f && f->output);
        // The first and last rows belong together. An encoded download.webp would be called
        // download.jpg, but it is copied as download.webp, so that name must still be free for the
        // last input instead of pushing it to download_1.jpg.
        EXPECT_EQ(*f->output, (out / c.result).string());
        if (f->outcome == FileOutcome::copied) {
            EXPECT_EQ(read_file(out / c.result), read_file(in / c.name));
        }
    }
    EXPECT_EQ(r->copied_files, 5u);
    EXPECT_EQ(read_file(out / "taken.jpeg"), "someone else's");
}

// Mixes one encode, two copies and two failures, and expects five accounts in queue order. A
// failed file keeps its place in the list with null for its output and result size.
TEST(Results, EveryQueuedFileIsAccountedForInOrderWithAPlainReason) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    copy_media("landscape_4000x3000.jpg", in / "a.jpg");
    copy_media("corrupt.jpg", in / "b.jpg");
    copy_media("small_640x480.jpg", in / "c.jpg");
    copy_media("huge_16000x16000.png", in / "d.png");
    copy_media("lowq_2400x1600.jpg", in / "e.jpg");
    auto r = file_run(engine, app, out.path(), {in / "a.jpg", in / "b.jpg", in / "c.jpg", in / "d.png", in / "e.jpg"},
                      {"great", "original", "ultra-fast"});
    ASSERT_TRUE(r.ok()) << r.error();

    auto j = to_json(*r);
    // The order of the keys is part of what is checked, so they are collected as the JSON lists
    // them and the last four are compared as a sequence.
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{"files", "replaced_originals", "space_freed", "can_put_back"}));
    // The whole account of a failed file, with absent values written as null instead of being left
    // out. A missing or an extra key makes the comparison fail.
    const nlohmann::ordered_json expected_failed = {
        {"input", (in / "b.jpg").string()},       {"output", nullptr}, {"original_size", fs::file_size(in / "b.jpg")},
        {"result_size", nullptr},                 {"outcome", "failed"},
        {"reason", "This file is damaged or is not a photo"}, {"replaced", false}, {"note", nullptr}};
    EXPECT_EQ(j["files"][1], expected_failed);

    // The output is a name inside the output folder, and nullopt means that the file must have no
    // output at all.
    struct Expected {
        const char* name;
        FileOutcome outcome;
        std::optional<std::string> output;
    } expected[] = {
        {"a.jpg", FileOutcome::compressed, "a.jpg"},     {"b.jpg", FileOutcome::failed, std::nullopt},
        {"c.jpg", FileOutcome::copied, "c.jpg"},         {"d.png", FileOutcome::failed, std::nullopt},
        {"e.jpg", FileOutcome::copied, "e.jpg"},
    };
    ASSERT_EQ(r->files.size(), std::size(expected));
    // Compares by position: account i must be for the i-th queued file, whichever file was
    // finished first.
    for (std::size_t i = 0; i < r->files.size(); ++i) {
        const auto& f = r->files[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(f.input, (in / expected[i].name).string());
        EXPECT_EQ(f.outcome, expected[i].outcome);
        EXPECT_EQ(f.original_size, fs::file_size(in / expected[i].name));
        if (expected[i].output) {
            ASSERT_TRUE(f.output);
            EXPECT_EQ(*f.output, (out / *expected[i].output).string());
            // result_size is an optional, and an empty one never equals a number, so this also
            // checks that it is set.
            EXPECT_EQ(f.result_size, fs::file_size(*f.output));
            // Only failures carry a reason here; a file that was merely copied has none.
            EXPECT_FALSE(f.reason);
        } else {
            EXPECT_FALSE(f.output);
            EXPECT_FALSE(f.result_size);
        }
    }
    // 16000 x 16000 is 256 million pixels. The reason is the fixed sentence for pictures that are
    // too large, not the one for damaged files.
    EXPECT_EQ(r->files[3].reason, std::string(kTooManyPixels));
    // The tool's own words stay beside the plain ones.
    ASSERT_EQ(r->failed_reasons.size(), 2u);
    // failed_reasons holds failures only, so its indexes differ from those of files: entry 0
    // belongs to b.jpg, which is files[1].
    EXPECT_NE(r->failed_reasons[0].find("The photo could not be decoded"), std::string::npos);
}

// plain_reason looks at the system error number or at the text a tool printed, and the same
// trouble gets the same sentence either way: ENOSPC and FFmpeg's "No space left on device" both
// say that the disk is full.
TEST(Results, ReasonsInPlainWords) {
    auto io = [](int e) { return Error::io(e); };
    struct Case {
        Error error;
        // Chooses between "photo" and "video" in the sentence for a damaged file. The rows for
        // system errors use both values to show that it makes no difference there.
        bool video;
        const char* sentence;
    } cases[] = {
        {io(ENOSPC), false, "The disk is full"},
        {io(EDQUOT), true, "The disk is full"},
        {io(ENOENT), false, "The file is no longer there"},
        {io(EACCES), false, "Parvula is not allowed to read this file or to write where its result goes"},
        {io(EROFS), true, "The output folder is on a disk that cannot be written to"},
        {Error::command("FFmpeg process failed", "Invalid data found when processing input"), false,
         "This file is damaged or is not a photo"},
        {Error::command("FFmpeg process failed", "moov atom not found"), true, "This file is damaged or is not a video"},
        {Error::command("FFmpeg process failed", "/out/x.jpg: No space left on device"), false, "The disk is full"},
        {Error::command("Invalid input: No 'ftyp' box"), false, "This file is damaged or is not a photo"},
        {Error::too_many_pixels(), false, kTooManyPixels},
        {Error::invalid(kUndecodableNameInList), true, kUndecodableNameInList},
        {Error::command("Failed to resolve ffmpeg path: gone"), true, "FFmpeg, which Parvula needs, could not be found"},
    };
    for (auto& c : cases) EXPECT_EQ(plain_reason(c.error, c.video), c.sentence) << debug_form(c.error);
    // A stop is a kind of error of its own. EINTR only means that a system call was interrupted,
    // so it must not pass for the user's stop.
    EXPECT_TRUE(Error::stopped().is_stop());
    EXPECT_FALSE(io(EINTR).is_stop());
}

// --- colours -----------------------------------------------------------------------------

namespace {

// The red, green and blue colorants of a matrix/curve profile (adapted to D50, as stored).
std::optional<std::array<cmsCIEXYZ, 3>> colorants(const std::string& icc) {
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    // Bytes that lcms cannot open as a profile give nullopt, which the caller's ASSERT turns into
    // a failed test.
    if (!p) return std::nullopt;
    std::array<cmsCIEXYZ, 3> out{};
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        // The pointer belongs to the open profile, so the value is copied out before the profile
        // is closed. It is null when the tag is missing, as in a profile that is not of the matrix
        // kind.
        auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(p, tags[i]));
        if (xyz) out[static_cast<std::size_t>(i)] = *xyz;
        // One missing colorant makes the whole answer nullopt, but the loop runs on so that there
        // is a single place where the profile is closed.
        ok &= xyz != nullptr;
    }
    cmsCloseProfile(p);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

// Checks colour in two ways: the result must embed a profile with the right primaries, and its
// pixels must look like the original when both are colour-managed. Either one alone could pass
// with wrong colours, through a right profile on converted pixels or the reverse.
TEST(Colours, PhotosKeepTheColoursTheyWereMeantIn) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    const auto p3 = read_file(media("p3.icc"));
    const auto adobe = read_file(media("adobe.icc"));
    struct Case {
        const char* media;
        const std::string* profile;  // the colours the picture is meant in
        // Set for the HEIC rows, whose original is turned into a PNG before the pixels are
        // compared.
        bool decoded_by_libheif;
    } cases[] = {
        {"p3.heic", &p3, true}, {"p3_nclx.heic", &p3, true}, {"p3.png", &p3, false},
        {"p3.webp", &p3, false}, {"adobe.jpg", &adobe, false},
    };
    std::vector<fs::path> inputs;
    for (auto& c : cases) {
        copy_media(c.media, in / c.media);
        inputs.push_back(in / c.media);
    }
    auto r = file_run(engine, app, out.path(), inputs, {"best", "original", "ultra-fast"});
    ASSERT_TRUE(r.ok()) << r.error();
    for (auto& c : cases) {
        SCOPED_TRACE(c.media);
        auto* f = account_of(*r, in / c.media);
        ASSERT_TRUE(f && f->output) << "failed";
        // A copy would keep its profile without any work by the encoder and prove nothing, so each
        // input has to be encoded.
        ASSERT_EQ(f->outcome, FileOutcome::compressed);
        auto icc = icc_profile_of(*f->output);
        ASSERT_FALSE(icc.empty()) << "the result has no colour profile: it would be shown as sRGB";
        // Compares the colorants and not the profile's bytes, so a different profile that
        // describes the same primaries passes as well. The tolerance leaves room for rounding in
        // the stored numbers.
        auto got = colorants(icc), want = colorants(*c.profile);
        ASSERT_TRUE(got && want);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR((*got)[i].X, (*want)[i].X, 2e-3);
            EXPECT_NEAR((*got)[i].Y, (*want)[i].Y, 2e-3);
            EXPECT_NEAR((*got)[i].Z, (*want)[i].Z, 2e-3);
        }
        // Against the colour-managed original, over 8 x 8 blocks so that the encode's grain
        // does not count; read as sRGB instead, these results are 5 to 10 apart.
        auto original = (in / c.media).string();
        // The PNG is written into the input folder only after the run, so it is never one of the
        // queued files. Its name keeps the .heic, which keeps it apart from p3.png, itself an
        // input.
        if (c.decoded_by_libheif) {
            original = (in / (std::string(c.media) + ".png")).string();
            ASSERT_TRUE(run_captured("heif-convert", {"-q", "100", (in / c.media).string(), original}, true)
                            ->exited_zero());
        }
        auto delta = mean_delta_e(original, *c.profile, *f->output, 8);
        ASSERT_TRUE(delta);
        EXPECT_LE(*delta, 1.0) << "mean CIEDE2000 against the colour-managed original";
    }
}

// Calls encode_video_file directly, with no queue or engine. A standard-range clip must keep its
// own tags, and an HLG clip must come out tagged bt709 throughout and in 8-bit yuv420p. The
// parsers that pick the range are then checked on plain text.
TEST(Colours, VideosKeepTheirColourTagsAndHdrBecomesSdr) {
    TempDir t;
    TestApp app;
    // The encode needs a stop flag to watch; it stays false throughout, so each encode runs to its
    // end.
    std::atomic<bool> stop{false};
    auto tags = [](const fs::path& p) {
        auto run = run_captured("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries",
                                            "-of", "csv=p=0", p.string()},
                                true);
        // A failed probe gives "?", which equals none of the expected tags, so it shows up as a
        // mismatch and not as an empty string.
        std::string s = run && run->exited_zero() ? run->out : "?";
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    };
    struct Case {
        const char* media;
        const char* tags;
    } cases[] = {
        {"clip_bt601.mp4", "yuv420p,tv,smpte170m,smpte170m,smpte170m"},
        {"clip_hlg.mp4", "yuv420p,tv,bt709,bt709,bt709"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.media);
        auto result = t / (std::string(c.media) + ".out.mp4");
        auto done = encode_video_file(app, media(c.media).string(), result.string(), stop, {"great", "original", "ultra-fast"});
        ASSERT_TRUE(done.ok()) << debug_form(done.error());
        EXPECT_EQ(tags(result), c.tags);
    }
    // The first line decides: PQ before BT.709 gives pq, and the reverse order gives standard.
    // Empty output counts as standard too.
    EXPECT_EQ(parse_video_range("HLG\n"), VideoRange::hlg);
    EXPECT_EQ(parse_video_range("PQ\nBT.709\n"), VideoRange::pq);
    EXPECT_EQ(parse_video_range("BT.709\nPQ\n"), VideoRange::standard) << "the first video stream is the one encoded";
    EXPECT_EQ(parse_video_range(""), VideoRange::standard);
    // The probe's answer: its first video stream; the audio stream with the most channels (a
    // parametric-stereo track says "2 / 1").
    auto probed = parse_video_measure("G1000\nV1920|1080|HLG|59.940\nV1280|720|BT.709|25.000\nA2 / 1\nA6\nA1\n").probe;
    // The first V line gives HLG and 59.940, and the second, with BT.709 and 25.000, is ignored.
    // The audio lines are treated differently: the 6 wins although it is not the first.
    EXPECT_EQ(probed.range, VideoRange::hlg);
    EXPECT_DOUBLE_EQ(probed.frame_rate, 59.94);
    EXPECT_EQ(probed.audio_channels, 6);
    // Empty fields and a channel text without a number are no errors. They fall back to the
    // standard range, a rate of 0 and 0 channels.
    probed = parse_video_measure("V|||\nAObject Based\n").probe;
    EXPECT_EQ(probed.range, VideoRange::standard);
    EXPECT_EQ(probed.frame_rate, 0);
    EXPECT_EQ(probed.audio_channels, 0);
}

// --- progress ----------------------------------------------------------------------------

TEST(Results, VideosWeighByPixelsTimesDuration) {
    // The file size stays at 50 MB, so that only pixels and seconds can change the weight.
    auto video = [](std::uint64_t pixels, double seconds) {
        CompressibleFile f{"/in/v.mp4", "/out/v.mp4", 50'000'000, true, false};
        f.pixels = pixels;
        f.duration_seconds = seconds;
        return work_weight(f, 2);
    };
    // 3840 x 2160 is exactly four times 1920 x 1080. Once the fixed 0.5 is taken off each weight,
    // the ratio is therefore 4, and 30 seconds of the larger weigh as much as 120 seconds of the
    // smaller.
    const std::uint64_t hd = 1920 * 1080, uhd = 3840 * 2160;
    // Fixed costs aside, the weight is pixels × seconds.
    EXPECT_NEAR((video(uhd, 60) - 0.5) / (video(hd, 60) - 0.5), 4.0, 1e-9);
    EXPECT_NEAR(video(uhd, 30), video(hd, 120), 1e-9);
    EXPECT_EQ(video(0, 60), video(hd, 60)) << "an unknown size counts as 1080p";
    // A minute of 4K outweighs a hundred large photos encoded two at a time.
    CompressibleFile photo{"/in/p.jpg", "/out/p.jpg", 8'000'000, false, false};
    EXPECT_GT(video(uhd, 60), 100 * work_weight(photo, 2));
}

TEST(Results, ProgressWeighsWorkNotFiles) {
    Engine engine;
    TempDir in, out;
    TestApp app;
    // Two small photos, then a twenty-second video: most of the work is the video.
    copy_media("odd_1001x801.webp", in / "a.webp");
    copy_media("odd_1001x801.webp", in / "b.webp");
    copy_media("long_720p.mp4", in / "long.mp4");
    auto r = file_run(engine, app, out.path(), {in / "a.webp", in / "b.webp", in / "long.mp4"},
                      {"good", "reduced", "ultra-fast"});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->compressed_videos, 1u);

    // One such event is sent per file, and the work_done it carries is the share finished when
    // that file is announced. The first is therefore 0, and the third is what the two photos leave
    // behind when the video's turn comes.
    auto starts = app.events_named("compression:progress");
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].payload["work_done"], 0.0);
    double at_video = starts[2].payload["work_done"];
    EXPECT_LT(at_video, 0.2) << "two photos are a small part of a run with a long video";

    auto during = app.events_named("compression:file-progress");
    // At least two updates are needed for the loop below to show movement within the file.
    ASSERT_GE(during.size(), 2u);
    // Starts from the value at the video's own start, so the first update may not fall back behind
    // it either.
    double last = at_video;
    for (auto& e : during) {
        double w = e.payload["work_done"];
        // The small allowance is for floating-point rounding; a real step back would still fail.
        EXPECT_GE(w, last - 1e-12) << "only ever forward";
        EXPECT_LE(w, 1.0);
        last = w;
    }
    EXPECT_NEAR(last, 1.0, 1e-9) << "the video's end is the run's end";
}
