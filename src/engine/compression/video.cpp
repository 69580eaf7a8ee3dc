#include <filesystem>

#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/compression/tool_runner.hpp"
#include "engine/media/colour.hpp"

namespace parvula {

std::vector<std::string> video_ffmpeg_args(std::string_view input, std::string_view output,
                                           const CompressionSettings& settings, VideoRange range) {
    std::string crf = settings.quality == "best" ? "24" : settings.quality == "good" ? "28" : "26";
    std::string preset = settings.speed == "fast" ? "medium" : settings.speed == "ultra-fast" ? "faster" : "fast";
    std::string filter(settings.size == "original" ? kKeepSizeFilter : kReducingFilter);
    // An 8-bit H.264 file is shown as SDR: HDR pictures are tone-mapped into BT.709 first, or
    // they come out grey and washed out. Other colour tags travel with the frames.
    const bool hdr = range != VideoRange::standard;
    if (hdr) filter = std::string(kToneMapToSdr) + "," + filter;
    std::vector<std::string> args = {
            // Each decoded picture is capped as a photo is: a few megabytes of PNG frames can
            // say 16000 x 16000, gigabytes once decoded.
            "-max_pixels", std::to_string(kMaxImagePixels),
            "-i",      ffmpeg_file_arg(input), "-c:v",   "libx264", "-pix_fmt", "yuv420p",    "-crf",
            crf,       "-vf",                  filter,   "-c:a",     "aac",        "-b:a",
            "128k",    "-ac",                  "2",      "-preset", preset,     "-threads",   "0",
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
    if (hdr)
        args.insert(args.end() - 2, {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                     "-color_range", "tv"});
    return args;
}

CompressionOutcome compress_video(const AppHandle& app, const std::string& input_path, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings,
                                  const ProgressSink& progress) {
    if (auto made = create_output_parent(output_path); !made) return fail(CompressionError(IoError{made.error()}));
    auto input = open_input(input_path);
    if (!input) return fail(std::move(input.error()));
    const auto range = get_video_range(app, input_path, &stop);
    return execute_ffmpeg_command(app, video_ffmpeg_args(kChildInputName, output_path, settings, range), stop,
                                  input->get(), progress);
}

}  // namespace parvula
