#pragma once
// Compression of one queued photo (to JPEG, in a photo worker) or video (to H.264/AAC MP4,
// with FFmpeg), with the settings the run gives.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"
#include "engine/compression/tool_runner.hpp"
#include "engine/media/video_measure.hpp"

namespace parvula {

// Each reads the input open at `input_fd` (opened with open_input and measured at its turn),
// never a file by name: what was checked is what is encoded, whatever takes its name since.
// `probe` is what MediaInfo found in the video when it was queued (frame rate, HDR, channels).
CompressionOutcome compress_image(const AppHandle& app, int input_fd, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings);
CompressionOutcome compress_video(const AppHandle& app, int input_fd, const VideoProbe& probe,
                                  const std::string& output_path, const std::atomic<bool>& stop,
                                  const CompressionSettings& settings, const ProgressSink& progress = {});

// Photos above this many pixels are refused: decoding one takes gigabytes (a 775 KB PNG can
// hold 16000 x 16000 pixels).
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// The JPEG quality (IJG scale) of each grade: "best", "great", "good".
inline constexpr int kPhotoQualityBest = 77;
inline constexpr int kPhotoQualityGreat = 61;
inline constexpr int kPhotoQualityGood = 45;
int photo_quality(Quality grade);

// The FFmpeg arguments for a video (before the runner's "-loglevel" "error"): for H.264, 36 of
// them, 30 when location is kept. `probe` is what MediaInfo found in it (frame rate, HDR, channels).
// Paths that are not absolute get FFmpeg's plain-file form.
std::vector<std::string> video_ffmpeg_args(std::string_view input, std::string_view output,
                                           const CompressionSettings& settings, const VideoProbe& probe = {});

// The constant rate factor of each grade ("best", "great", "good") and the encoder preset of
// each speed ("fast", "super-fast", "ultra-fast"), per video format. HEVC's grades are set by
// SSIM-Y on clips made from photographs with motion and grain (bench/video_quality.sh): each
// is at least as good as the H.264 grade it replaces on every clip (x265 smooths grain away,
// so it takes one step below x264's rate factor rather than the usual three above), at about
// a third of the bytes.
struct VideoGrades {
    int best, great, good;
};
struct VideoPresets {
    const char *fast, *super_fast, *ultra_fast;
};
inline constexpr VideoGrades kH264Grades{24, 26, 28};
inline constexpr VideoPresets kH264Presets{"medium", "fast", "faster"};
inline constexpr VideoGrades kHevcGrades{25, 27, 29};
inline constexpr VideoPresets kHevcPresets{"medium", "fast", "faster"};

// Under a reducing size, a video filmed faster than this is brought down to it (60 fps plays
// no smoother on a phone's screen than it costs in bytes). A phone's 30 fps wobbles a little
// above 30 on average: it only counts from kMaxReducedFrameRate + 0.5.
inline constexpr int kMaxReducedFrameRate = 30;

// HDR (PQ or HLG) frames to SDR BT.709. Light is read with 203 cd/m2 as 1.0: HDR's reference
// white, where HLG puts 75 % signal and where SDR white belongs. Then into BT.709 primaries, a
// curve that keeps everything up to 0.8 as it is and bends what is brighter, up to 1000 cd/m2
// (HLG's reference display, and what phones master PQ to), into the rest; then BT.709's own
// transfer in limited range. A grey or a face is as bright as in SDR; highlights roll off.
inline constexpr std::string_view kToneMapToSdr =
    "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,"
    "tonemap=tonemap=mobius:param=0.8:peak=4.926:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

// Creates the folder that will hold `output_path`, with all missing parents (0777, less the
// umask); nothing to do for a bare file name.
Result<void> create_output_parent(const std::string& output_path);

}  // namespace parvula
