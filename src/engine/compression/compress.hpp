#pragma once
// Compression of one queued photo (to JPEG, in a photo worker) or video (to H.264/AAC MP4,
// with FFmpeg), with the settings the run gives.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"
#include "engine/compression/tool_runner.hpp"
#include "engine/media/colour.hpp"

namespace parvula {

CompressionOutcome compress_image(const AppHandle& app, const std::string& input_path, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings);
CompressionOutcome compress_video(const AppHandle& app, const std::string& input_path, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings,
                                  const ProgressSink& progress = {});

// Photos above this many pixels are refused: decoding one takes gigabytes (a 775 KB PNG can
// hold 16000 x 16000 pixels).
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// The JPEG quality (IJG scale) of each grade: "best", "great", "good".
inline constexpr int kPhotoQualityBest = 71;
inline constexpr int kPhotoQualityGreat = 52;
inline constexpr int kPhotoQualityGood = 38;
int photo_quality(std::string_view grade);

// The FFmpeg arguments for a video (before the runner's "-loglevel" "error"): 34 of them, 28 when
// location is kept.
// Paths that are not absolute get FFmpeg's plain-file form.
std::vector<std::string> video_ffmpeg_args(std::string_view input, std::string_view output,
                                           const CompressionSettings& settings,
                                           VideoRange range = VideoRange::standard);

// HDR (PQ or HLG) frames to SDR BT.709: to linear light, into BT.709 primaries, a filmic
// curve that keeps highlights, then BT.709's own transfer in limited range.
inline constexpr std::string_view kToneMapToSdr =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

// Creates the folder that will hold `output_path`, with all missing parents (0777, less the
// umask); nothing to do for a bare file name.
Result<void, std::error_code> create_output_parent(const std::string& output_path);

}  // namespace parvula
