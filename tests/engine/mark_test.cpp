// Every result carries Parvula's mark, and a later run copies a marked file as it is; a file
// whose mark was taken out, or that was changed since, is compressed again. Sizes by long side.
#include <fcntl.h>

#include "engine/commands/commands.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/media/mark.hpp"
#include "engine/os/unique_fd.hpp"
#include "engine/photo_worker/size_rule.hpp"
#include "support.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

const std::string kXmpUuid("\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC", 16);

std::string jpeg_with(const std::string& packet) {
    const std::string body = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
    const auto n = body.size() + 2;
    return std::string("\xFF\xD8\xFF\xE0\x00\x04\x4A\x46", 8) + "\xFF\xE1" + static_cast<char>(n >> 8) +
           static_cast<char>(n & 0xFF) + body + "\xFF\xDA\x00\x02\xFF\xD9";
}

std::string mp4_with(const std::string& packet) {
    std::string ftyp = be32(16) + "ftypisom" + be32(0);
    std::string mdat = be32(12) + "mdat" + "abcd";
    std::string uuid = be32(static_cast<std::uint32_t>(24 + packet.size())) + "uuid" + kXmpUuid + packet;
    return ftyp + mdat + uuid;
}

std::optional<Mark> mark_in(const fs::path& p) {
    auto bytes = read_file(p);
    return find_mark(bytes_of(bytes));
}

bool marked(const fs::path& p) {
    UniqueFd fd(open(p.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && has_parvula_mark(fd.get());
}

const FileAccount& account_of(const CompressionResults& r, const fs::path& input) {
    for (auto& f : r.files)
        if (f.input == input.string()) return f;
    throw std::runtime_error("not accounted for: " + input.string());
}

}  // namespace

TEST(Mark, PacketsAndWhereTheyAreKept) {
    const Mark mark{"best", "max-2560", "hevc", 1234567};
    const auto packet = mark_packet(mark);
    EXPECT_NE(packet.find("parvula:Made=\"quality=best;size=max-2560;format=hevc;length=000001234567\""),
              std::string::npos)
        << packet;
    EXPECT_EQ(parse_mark_packet(packet), mark);
    // Named as the encode applies them: unknown values as what they fall back to.
    auto mark_of = [](const char* quality, const char* size, const char* format) {
        return mark_for(Choice<Quality>(quality).value(), Choice<SizeChoice>(size).value(), format);
    };
    EXPECT_EQ(mark_of("Best", "huge", "jpeg"), (Mark{"great", "reduced", "jpeg", 0}));
    EXPECT_EQ(mark_of("good", "max-1920", "h264"), (Mark{"good", "max-1920", "h264", 0}));

    // Found where XMP is kept, in a JPEG and in an MP4; a JPEG's length is written in.
    auto jpeg = bytes_of(jpeg_with(packet));
    EXPECT_EQ(find_mark(jpeg), mark);
    ASSERT_TRUE(stamp_jpeg_length(jpeg));
    EXPECT_EQ(find_mark(jpeg)->length, jpeg.size());
    EXPECT_EQ(find_mark(bytes_of(mp4_with(packet))), mark);

    // Anything else is no mark.
    const std::string no_namespace = [&] {
        auto p = packet;
        p.replace(p.find("ns.parvula.app"), 14, "ns.example.org");
        return p;
    }();
    const std::string cases[] = {
        jpeg_with(no_namespace),
        jpeg_with("parvula:Made=\"quality=best;size=original;format=jpeg;length=000000000001\""),  // no namespace
        jpeg_with(mark_packet(mark).replace(packet.find("length=") + 7, 12, "12")),               // short length
        jpeg_with(std::string(packet).replace(packet.find("quality="), 8, "qualit=")),
        mp4_with(packet).replace(32, 4, "uuiX"),                                       // not a uuid box
        mp4_with(packet).replace(36, 1, std::string(1, '\0')),                        // another uuid
        mp4_with(packet).replace(28, 4, be32(0xFFFFFFFF)),                             // box past the end
        std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + jpeg_with(packet).substr(2),     // after the picture data
        "GIF89a" + packet,
        "",
    };
    for (const auto& c : cases) EXPECT_FALSE(find_mark(bytes_of(c))) << c;
    // Beyond the first 256 KiB of a JPEG nobody looks.
    std::string padding = "\xFF\xE2" + std::string("\xFF\xF0", 2) + std::string(0xFFF0 - 2, 'x');
    std::string far = "\xFF\xD8";
    for (int i = 0; i < 5; ++i) far += padding;
    far += jpeg_with(packet).substr(2);
    EXPECT_FALSE(find_mark(bytes_of(far)));
}

// The photo rule by long side, and FFmpeg's filter for videos (which keeps sides even): the
// longer side at most the limit, never enlarged.
TEST(LongSide, PhotosAndVideosAtMostTheLimitNeverEnlarged) {
    using photo::PictureSize;
    struct Case {
        PictureSize in;
        int most;
        PictureSize photo, video;
    } cases[] = {
        {{4032, 3024}, 1920, {1920, 1440}, {1920, 1440}},
        {{3024, 4032}, 1920, {1440, 1920}, {1440, 1920}},
        {{4000, 3000}, 3840, {3840, 2880}, {3840, 2880}},
        {{3000, 3000}, 2560, {2560, 2560}, {2560, 2560}},
        {{2561, 1441}, 2560, {2560, 1440}, {2560, 1440}},
        {{1921, 1081}, 1920, {1920, 1080}, {1920, 1080}},
        {{1920, 1080}, 1920, {1920, 1080}, {1920, 1080}},
        {{1081, 1921}, 2560, {1081, 1921}, {1080, 1920}},  // within: kept (a video's sides made even)
        {{640, 480}, 3840, {640, 480}, {640, 480}},
    };
    EXPECT_EQ(photo::long_side_size({5000, 3}, 1920), (PictureSize{1920, 1})) << "never a side of 0";
    TempDir t;
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.in.width) + "x" + std::to_string(c.in.height);
        SCOPED_TRACE(size + " at most " + std::to_string(c.most));
        EXPECT_EQ(photo::long_side_size(c.in, c.most), c.photo);
        const auto out = t / (size + "_" + std::to_string(c.most) + ".mp4");
        auto run = run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                           "color=c=gray:s=" + size, "-frames:v", "1", "-vf", long_side_filter(c.most),
                                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", out.string()},
                                true);
        ASSERT_TRUE(run && run->exited_zero()) << (run ? run->err : "");
        EXPECT_EQ(dimensions(out), std::to_string(c.video.width) + "x" + std::to_string(c.video.height));
    }
    for (auto [size, most] : {std::pair{"max-3840", 3840}, {"max-2560", 2560}, {"reduced", 0}, {"MAX-1920", 0}})
        EXPECT_EQ(long_side_limit(Choice<SizeChoice>(size).value()), most) << size;

    // Through the photo workers and FFmpeg.
    TestApp app;
    std::atomic<bool> stop{false};
    struct Real {
        const char *input, *size, *expected;
    } real[] = {
        {"landscape_4000x3000.jpg", "max-1920", "1920x1440"}, {"portrait_1080x1920.jpg", "max-1920", "1080x1920"},
        {"small_640x480.jpg", "max-2560", "640x480"},        {"wide_2560x1440.mp4", "max-1920", "1920x1080"},
    };
    for (const auto& r : real) {
        SCOPED_TRACE(std::string(r.input) + " " + r.size);
        const bool video = std::string_view(r.input).ends_with(".mp4");
        const auto out = t / (std::string(r.input) + "." + r.size + (video ? ".mp4" : ".jpg"));
        CompressionSettings chosen{"great", r.size, "ultra-fast"};
        auto done = video ? encode_video_file(app, media(r.input).string(), out.string(), stop, chosen)
                          : encode_photo_file(app, media(r.input).string(), out.string(), stop, chosen);
        ASSERT_TRUE(done.ok());
        EXPECT_EQ(dimensions(out), r.expected);
        EXPECT_EQ(mark_in(out), (Mark{"great", r.size, video ? "h264" : "jpeg", fs::file_size(out)}));
    }
}

// A run's results carry the mark; a second run over them copies each byte for byte, saying
// why; a photo whose mark another program took out is compressed again.
TEST(Mark, ASecondRunNeverEncodesAResultAgain) {
    TempDir in, first, second;
    copy_media("landscape_4000x3000.jpg", in / "photo.jpg");
    copy_media("camera.jpg", in / "camera.jpg");  // with EXIF, GPS and a thumbnail
    copy_media("clip_high.mp4", in / "clip.mp4");
    TestApp app;
    {
        Engine engine;
        ASSERT_TRUE(setup_files_compression(engine, app, first.path().string(),
                                            {(in / "photo.jpg").string(), (in / "camera.jpg").string(),
                                             (in / "clip.mp4").string()},
                                            {"best", "original", "ultra-fast"})
                        .ok());
        auto r = start_compression(engine, app);
        ASSERT_TRUE(r.ok()) << r.error();
        for (auto& f : r->files) ASSERT_EQ(f.outcome, FileOutcome::compressed) << f.input;
    }
    const auto photo = first / "photo.jpg", camera = first / "camera.jpg", clip = first / "clip.mp4";
    for (const auto& result : {photo, camera, clip}) {
        SCOPED_TRACE(result.string());
        EXPECT_TRUE(marked(result));
        EXPECT_NE(dimensions(result), "?") << "it still decodes";
    }
    EXPECT_EQ(mark_in(photo), (Mark{"best", "original", "jpeg", fs::file_size(photo)}));
    EXPECT_EQ(mark_in(clip), (Mark{"best", "original", "h264", fs::file_size(clip)}));
    // The mark sits beside the EXIF the result keeps (its date), and the location is gone.
    auto exif = run_captured("exiftool", {"-s", "-s", "-s", "-DateTimeOriginal", "-GPSLatitude", camera.string()}, true);
    ASSERT_TRUE(exif && exif->exited_zero());
    EXPECT_EQ(exif->out, "2021:07:14 10:30:00\n");

    // A scan of the results, and a normal file run over them: copies, byte for byte.
    {
        Engine engine;
        auto stats = scan_folder(engine, app, first.path().string());
        ASSERT_TRUE(stats.ok()) << stats.error();
        EXPECT_EQ(stats->compressed_image_count, 2u);
        EXPECT_EQ(stats->compressed_video_count, 1u);
        EXPECT_EQ(stats->image_count + stats->video_count, 0u);
    }
    Engine engine;
    ASSERT_TRUE(setup_files_compression(engine, app, second.path().string(),
                                        {photo.string(), camera.string(), clip.string()}, {"good", "reduced", "fast"})
                    .ok());
    auto r = start_compression(engine, app);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->copied_files, 3u);
    for (const auto& result : {photo, camera, clip}) {
        SCOPED_TRACE(result.string());
        const auto& f = account_of(*r, result);
        EXPECT_EQ(f.outcome, FileOutcome::copied);
        EXPECT_EQ(f.reason, std::optional<std::string>(kAlreadyCompressedByParvula));
        ASSERT_TRUE(f.output);
        EXPECT_TRUE(read_file(*f.output) == read_file(result)) << "copied as it is";
    }

    // Another program drops the mark: the photo is compressed again.
    TempDir edited, third;
    fs::copy_file(photo, edited / "photo.jpg");
    auto strip = run_captured("exiftool", {"-q", "-overwrite_original", "-XMP:all=", (edited / "photo.jpg").string()}, true);
    ASSERT_TRUE(strip && strip->exited_zero()) << (strip ? strip->err : "");
    EXPECT_FALSE(marked(edited / "photo.jpg"));
    // And a marked file changed since it was written no longer passes for a result.
    fs::copy_file(clip, edited / "clip.mp4");
    std::ofstream(edited / "clip.mp4", std::ios::app) << "more";
    EXPECT_FALSE(marked(edited / "clip.mp4"));
    Engine again;
    ASSERT_TRUE(setup_files_compression(again, app, third.path().string(),
                                        {(edited / "photo.jpg").string(), (edited / "clip.mp4").string()},
                                        {"best", "original", "ultra-fast"})
                    .ok());
    auto q = stored_queue(again);
    ASSERT_TRUE(q);
    ASSERT_EQ(q->files.size(), 2u);
    EXPECT_FALSE(q->files[0].is_compressed) << "a large photo without the mark";
    for (const auto& f : q->files) EXPECT_FALSE(f.marked) << f.input_path;
}
