// The video formats and encoders: HEVC as Apple's players want it, HDR kept in HEVC, pictures
// turned upright, and the graphics card tried where found and left for the processor when it
// fails (with a stand-in FFmpeg: these machines have no card).
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "support.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/compression/video_hardware.hpp"
#include "engine/os/process.hpp"

using namespace parvula;
using namespace parvula::test;

namespace {

CompressionSettings chosen(std::string format, std::string size = "reduced", bool use_hardware = true) {
    CompressionSettings s{"great", std::move(size), "ultra-fast"};
    s.video_format = std::move(format);
    s.use_hardware = use_hardware;
    return s;
}

// "key=value" lines ffprobe gives for the first video stream and the container.
std::string probe(const fs::path& p, const char* entries, bool count = false) {
    std::vector<std::string> args = {"-v", "error", "-select_streams", "v:0", "-show_entries", entries,
                                     "-of", "default=nw=1", p.string()};
    if (count) args.insert(args.begin(), "-count_frames");
    auto run = run_captured("ffprobe", args, true);
    return run && run->exited_zero() ? run->out : "?";
}

}  // namespace

TEST(VideoFormat, HevcArgumentsKeepHdrAndTenBits) {
    const auto h264 = video_ffmpeg_args("/a.mov", "/b.mp4", chosen("h264"));
    auto hevc = video_ffmpeg_args("/a.mov", "/b.mp4", chosen("hevc"));
    // The same encode but for the codec and its rate factor, and HEVC's own options at the end.
    ASSERT_EQ(hevc.size(), h264.size() + 4);
    EXPECT_EQ(hevc[5], "libx265");
    EXPECT_EQ(hevc[7], "yuv420p");
    EXPECT_EQ(hevc[9], std::to_string(kHevcGrades.great));
    EXPECT_EQ(std::vector<std::string>(hevc.end() - 6, hevc.end() - 2),
              (std::vector<std::string>{"-tag:v", "hvc1", "-x265-params", "log-level=error"}));

    // MediaInfo's bit depth of the first video stream.
    const auto probed = parse_video_measure("V3840|2160|HLG|50.000|10\nV1920|1080|BT.709|25.000|8\nA2\n").probe;
    EXPECT_EQ(probed.bit_depth, 10);
    EXPECT_DOUBLE_EQ(probed.frame_rate, 50);
    EXPECT_EQ(probed.audio_channels, 2);
    VideoProbe hlg{VideoRange::hlg, 30, 2, 10};
    hevc = video_ffmpeg_args("/a.mov", "/b.mp4", chosen("hevc"), hlg);
    EXPECT_EQ(hevc[7], "yuv420p10le");
    EXPECT_EQ(hevc[11], std::string(kReducingFilter)) << "no tone-mapping";
    EXPECT_EQ(std::vector<std::string>(hevc.end() - 14, hevc.end() - 2),
              (std::vector<std::string>{"-tag:v", "hvc1", "-profile:v", "main10", "-color_primaries", "bt2020",
                                        "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc", "-x265-params",
                                        "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc"}));
    // A 10-bit SDR picture keeps its ten bits in HEVC, and is brought to eight in H.264.
    EXPECT_EQ(video_ffmpeg_args("/a.mov", "/b.mp4", chosen("hevc"), {VideoRange::standard, 30, 2, 10})[7], "yuv420p10le");
    EXPECT_EQ(video_ffmpeg_args("/a.mov", "/b.mp4", chosen("h264"), {VideoRange::standard, 30, 2, 10})[7], "yuv420p");
    // Each HEVC grade is its own.
    EXPECT_LT(kHevcGrades.best, kHevcGrades.great);
    EXPECT_LT(kHevcGrades.great, kHevcGrades.good);
}

TEST(VideoFormat, HardwareArgumentsMoveTheEncodeOntoTheCard) {
    auto software = video_ffmpeg_args("/a.mov", "/b.mp4", chosen("hevc"));
    auto vaapi = hardware_video_args(software, {VideoHardware::vaapi, "/dev/dri/renderD128"}, chosen("hevc"));
    auto at = [](const std::vector<std::string>& args, const char* flag) {
        auto it = std::find(args.begin(), args.end(), flag);
        return it == args.end() || it + 1 == args.end() ? std::string("-") : *(it + 1);
    };
    EXPECT_EQ(vaapi[0], "-vaapi_device");
    EXPECT_EQ(vaapi[1], "/dev/dri/renderD128");
    EXPECT_EQ(at(vaapi, "-c:v"), "hevc_vaapi");
    EXPECT_EQ(at(vaapi, "-qp"), std::to_string(kHevcHardwareGrades.great));
    EXPECT_EQ(at(vaapi, "-vf"), std::string(kReducingFilter) + ",format=nv12,hwupload");
    EXPECT_EQ(at(vaapi, "-tag:v"), "hvc1");
    for (const char* gone : {"-crf", "-pix_fmt", "-preset", "-x265-params"}) EXPECT_EQ(at(vaapi, gone), "-") << gone;
    EXPECT_EQ(vaapi.back(), "/b.mp4");

    auto best = chosen("h264");
    best.quality = "best";
    best.speed = "fast";
    auto nvenc = hardware_video_args(video_ffmpeg_args("/a.mov", "/b.mp4", best), {VideoHardware::nvenc, ""}, best);
    EXPECT_EQ(at(nvenc, "-c:v"), "h264_nvenc");
    EXPECT_EQ(at(nvenc, "-rc"), "constqp");
    EXPECT_EQ(at(nvenc, "-qp"), std::to_string(kH264HardwareGrades.best));
    EXPECT_EQ(at(nvenc, "-preset"), "p5");
    EXPECT_EQ(at(nvenc, "-pix_fmt"), "yuv420p");
    EXPECT_EQ(at(nvenc, "-vf"), std::string(kReducingFilter));
}

// Real encodes of tiny clips, read back with ffprobe (decoding every frame).
TEST(VideoFormat, ResultsAsPlayersReadThem) {
    TempDir t;
    TestApp app;
    std::atomic<bool> stop{false};
    struct Case {
        const char *media, *format;
        std::vector<std::string> expected;  // lines ffprobe must print
    } cases[] = {
        {"fps60_mono.mp4", "hevc",
         {"codec_name=hevc", "codec_tag_string=hvc1", "pix_fmt=yuv420p", "nb_read_frames=30",
          "format_name=mov,mp4,m4a,3gp,3g2,mj2"}},
        // 10-bit HLG stays 10-bit HLG, tagged so.
        {"grey_hlg.mp4", "hevc",
         {"codec_tag_string=hvc1", "profile=Main 10", "pix_fmt=yuv420p10le", "color_transfer=arib-std-b67",
          "color_primaries=bt2020", "nb_read_frames=25"}},
        // Held sideways: upright in the pixels, with no display matrix to turn it again.
        {"rotated_90.mp4", "h264", {"width=48", "height=64", "nb_read_frames=10"}},
        {"rotated_90.mp4", "hevc", {"width=48", "height=64", "codec_tag_string=hvc1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " as " + c.format);
        auto out = t / (std::string(c.format) + "_" + c.media);
        auto done = encode_video_file(app, media(c.media).string(), out.string(), stop, chosen(c.format, "reduced", false));
        ASSERT_TRUE(done.ok()) << debug_form(done.error());
        const auto said = probe(out,
                                "stream=codec_name,codec_tag_string,profile,pix_fmt,width,height,color_transfer,"
                                "color_primaries,nb_read_frames:stream_side_data_list:format=format_name",
                                true);
        for (const auto& line : c.expected) EXPECT_NE(said.find(line + "\n"), std::string::npos) << line << " in\n" << said;
        EXPECT_EQ(said.find("side_data_type"), std::string::npos) << said;
    }
}

// A stand-in FFmpeg that lists VAAPI encoders, passes or fails the test encode as told, and
// fails every real encode on the card; everything else goes to the real FFmpeg. It notes each
// call in CALLS.
TEST(VideoFormat, TheCardIsFoundOnceAndAFailedEncodeIsRedoneOnTheProcessor) {
    TempDir t;
    const auto real = fs::path(PARVULA_RESOURCE_DIR) / "resources";
    const auto calls = t / "calls";
    auto stand_in = [&](const fs::path& dir, bool test_passes) {
        fs::create_directories(dir / "resources");
        fs::create_symlink(fs::canonical(real / "mediainfo"), dir / "resources" / "mediainfo");
        fake_tool(dir, "ffmpeg",
                  "echo \"$*\" >> '" + calls.string() + "'\n"
                  "case \"$*\" in\n"
                  "  *-encoders*) printf ' V....D libx264    libx264\\n V....D h264_vaapi H.264/AVC (VAAPI)\\n"
                  " V....D hevc_vaapi H.265/HEVC (VAAPI)\\n'; exit 0;;\n"
                  "  *'-f null -'*) exit " + std::string(test_passes ? "0" : "1") + ";;\n"
                  "  *_vaapi*) echo 'Failed to initialise VAAPI connection: -1 (unknown libva error).' >&2; exit 1;;\n"
                  "esac\n"
                  "exec '" + fs::canonical(real / "ffmpeg").string() + "' \"$@\"");
    };
    auto count = [&](std::string_view what) {
        const auto text = read_file(calls);
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // A render node that opens.
    fs::create_directories(t / "dri");
    write_file(t / "dri" / "renderD128", "");
    set_render_node_folder(t / "dri");
    struct Restore {
        ~Restore() { set_render_node_folder("/dev/dri"); }
    } restore;
    stand_in(t / "card", true);
    stand_in(t / "broken", false);
    TestApp card(t / "card"), broken(t / "broken");

    EXPECT_EQ(find_hardware_encoder(broken, VideoFormat::h264), HardwareEncoder{});
    EXPECT_EQ(detect_video_hardware(broken), VideoHardware::none);
    const HardwareEncoder found{VideoHardware::vaapi, (t / "dri" / "renderD128").string()};
    EXPECT_EQ(find_hardware_encoder(card, VideoFormat::h264), found);
    EXPECT_EQ(detect_video_hardware(card), VideoHardware::vaapi);
    EXPECT_EQ(count("-encoders"), 3u) << "the broken FFmpeg for each format, the working one for H.264 once";

    std::atomic<bool> stop{false};
    struct Case {
        const char *media, *format;
        bool use_hardware;
        std::size_t card_encodes;  // tried on the card
    } cases[] = {
        {"clip.mov", "h264", true, 1},
        {"clip.mov", "hevc", true, 1},
        {"clip.mov", "h264", false, 0},
        {"grey_hlg.mp4", "hevc", true, 0},  // HDR is encoded on the processor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + c.format + (c.use_hardware ? " on the card" : ""));
        fs::remove(calls);
        auto out = t / "out.mp4";
        testing::internal::CaptureStderr();
        auto done = encode_video_file(card, media(c.media).string(), out.string(), stop,
                                   chosen(c.format, "reduced", c.use_hardware));
        const auto said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done.ok()) << debug_form(done.error());
        EXPECT_EQ(count("-vaapi_device") - count("-f null -"), c.card_encodes) << read_file(calls);
        EXPECT_EQ(count(c.format == std::string("hevc") ? "libx265" : "libx264"), 1u) << read_file(calls);
        EXPECT_EQ(said.find("encoding on the graphics card failed") != std::string::npos, c.card_encodes > 0) << said;
        EXPECT_EQ(probe(out, "stream=codec_name"), c.format == std::string("hevc") ? "codec_name=hevc\n"
                                                                                     : "codec_name=h264\n");
    }
}
