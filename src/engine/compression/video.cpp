#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/compression/tool_runner.hpp"
#include "engine/compression/video_hardware.hpp"
#include "engine/media/mark.hpp"
#include "engine/media/video_measure.hpp"
#include "engine/os/log.hpp"
#include "engine/os/unique_fd.hpp"

namespace parvula {

namespace {

// HEVC's own arguments, after the common ones: the tag Apple's players look for, x265 quiet
// but for errors, and HDR kept as it was filmed, tagged in the stream and in the container.
std::vector<std::string> hevc_args(const VideoProbe& probe, bool ten_bit) {
    std::string params = "log-level=error";
    std::vector<std::string> args = {"-tag:v", "hvc1"};
    if (ten_bit) args.insert(args.end(), {"-profile:v", "main10"});
    if (probe.range != VideoRange::standard) {
        // Phones film HDR in BT.2020.
        const char* transfer = probe.range == VideoRange::hlg ? "arib-std-b67" : "smpte2084";
        params += std::string(":colorprim=bt2020:transfer=") + transfer + ":colormatrix=bt2020nc";
        args.insert(args.end(), {"-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc"});
    }
    args.insert(args.end(), {"-x265-params", params});
    return args;
}

// The card that encodes this video, if the user lets it: SDR in eight bits only (HDR keeps
// its light and ten bits on the processor).
HardwareEncoder chosen_hardware(const AppHandle& app, const CompressionSettings& settings, const VideoProbe& probe) {
    if (!settings.use_hardware || probe.range != VideoRange::standard || probe.bit_depth > 8) return {};
    return find_hardware_encoder(app, settings.video_format.value());
}

}  // namespace

std::vector<std::string> video_ffmpeg_args(std::string_view input, std::string_view output,
                                           const CompressionSettings& settings, const VideoProbe& probe) {
    const bool hevc = settings.video_format == VideoFormat::hevc;
    const VideoGrades& grades = hevc ? kHevcGrades : kH264Grades;
    const VideoPresets& presets = hevc ? kHevcPresets : kH264Presets;
    std::string crf = std::to_string(settings.quality == Quality::best   ? grades.best
                                     : settings.quality == Quality::good ? grades.good
                                                                         : grades.great);
    std::string preset = settings.speed == Speed::fast         ? presets.fast
                         : settings.speed == Speed::ultra_fast ? presets.ultra_fast
                                                               : presets.super_fast;
    const int long_side = long_side_limit(settings.size.value());
    const bool reducing = settings.size == SizeChoice::reduced;
    std::string filter;
    if (reducing && probe.frame_rate > kMaxReducedFrameRate + 0.5) {
        // NTSC rates (59.94, 119.88) keep their own grid: every second or fourth frame, not one
        // repeated every half a minute.
        constexpr double ntsc = 30000.0 / 1001;
        const bool on_ntsc_grid = std::abs(probe.frame_rate / std::round(probe.frame_rate / ntsc) - ntsc) < 0.01;
        filter = on_ntsc_grid ? "fps=30000/1001," : "fps=" + std::to_string(kMaxReducedFrameRate) + ",";
    }
    filter += long_side > 0 ? long_side_filter(long_side) : std::string(reducing ? kReducingFilter : kKeepSizeFilter);
    // An 8-bit H.264 file is shown as SDR: HDR pictures are tone-mapped into BT.709, or they
    // come out grey and washed out; after scaling, which is cheaper on fewer pixels. Other
    // colour tags travel with the frames. HEVC keeps HDR as it is, in ten bits, as it does
    // any picture with more than eight to keep.
    const bool hdr = probe.range != VideoRange::standard;
    if (hdr && !hevc) filter += "," + std::string(kToneMapToSdr);
    const bool ten_bit = hevc && (hdr || probe.bit_depth > 8);
    // Mono stays mono, at half the bit rate; anything else is (or is mixed down to) stereo.
    const bool mono = probe.audio_channels == 1;
    std::vector<std::string> args = {
            // Each decoded picture is capped as a photo is: a few megabytes of PNG frames can
            // say 16000 x 16000, gigabytes once decoded.
            "-max_pixels", std::to_string(kMaxImagePixels),
            "-i",      ffmpeg_file_arg(input), "-c:v",   hevc ? "libx265" : "libx264", "-pix_fmt",
            ten_bit ? "yuv420p10le" : "yuv420p",    "-crf",
            crf,       "-vf",                  filter,   "-c:a",     "aac",        "-b:a",
            mono ? "64k" : "128k", "-ac",      mono ? "1" : "2", "-preset", preset, "-threads", "0",
            // Every frame at the time it was filmed: the MP4 writer would otherwise make a
            // variable rate constant by repeating frames. Only frames that share a time
            // (a damaged file's) are dropped, which the writer could not take.
            "-fps_mode", "vfr",
            "-movflags", "+faststart",
            // The film's own tags, with its creation time (which FFmpeg leaves out unless
            // told): a result sorts by when it was filmed.
            "-map_metadata", "0",
            "-y",      ffmpeg_file_arg(output)};
    if (!settings.keep_location)
        // Where it was filmed is dropped: the MP4 writer keeps "location" otherwise (as a
        // binary position box), and a phone's position key too when it writes all tags.
        args.insert(args.end() - 2, {"-metadata", "location=", "-metadata", "location-eng=", "-metadata",
                                     "com.apple.quicktime.location.ISO6709="});
    if (hevc) {
        const auto extra = hevc_args(probe, ten_bit);
        args.insert(args.end() - 2, extra.begin(), extra.end());
    } else if (hdr)
        args.insert(args.end() - 2, {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                     "-color_range", "tv"});
    return args;
}

CompressionOutcome compress_video(const AppHandle& app, int input_fd, const VideoProbe& probe,
                                  const std::string& output_path, const std::atomic<bool>& stop,
                                  const CompressionSettings& settings, const ProgressSink& progress) {
    if (auto made = create_output_parent(output_path); !made) return fail(std::move(made.error()));
    auto args = video_ffmpeg_args(kChildInputName, output_path, settings, probe);
    auto encoded = [&]() -> CompressionOutcome {
        if (auto encoder = chosen_hardware(app, settings, probe); encoder.kind != VideoHardware::none) {
            auto done = execute_ffmpeg_command(app, hardware_video_args(args, encoder, settings), stop, input_fd,
                                               progress, EncoderCap::data);
            if (done.ok() || stop.load()) return done;
            // The card may refuse what its test passed (a size, a profile): the processor
            // encodes this file instead, over whatever was written.
            log_line(LogStream::err, "encoding on the graphics card failed, encoding on the processor instead: " +
                                         done.error().text());
        }
        return execute_ffmpeg_command(app, std::move(args), stop, input_fd, progress);
    }();
    if (!encoded) return encoded;
    // The result says it is one, so that a later run copies it instead of encoding it again.
    UniqueFd result(open(output_path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!result) return fail(Error::io(errno));
    const auto mark = mark_for(settings.quality.value(), settings.size.value(), word_of(settings.video_format.value()));
    if (auto marked = append_mp4_mark(result.get(), mark); !marked)
        return fail(std::move(marked.error()));
    return encoded;
}

}  // namespace parvula
