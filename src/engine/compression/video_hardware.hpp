#pragma once
// Video encodes on the graphics card: which card FFmpeg can use (VAAPI first, then NVENC),
// found once per FFmpeg and driver, and an encode's arguments moved onto it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/types/records.hpp"

namespace parvula {

enum class VideoHardware { none, vaapi, nvenc };

// "vaapi", "nvenc", or "" for none: the names the page is given.
std::string_view hardware_name(VideoHardware hardware);

struct HardwareEncoder {
    VideoHardware kind = VideoHardware::none;
    std::string device;  // the render node a VAAPI encode runs on

    bool operator==(const HardwareEncoder&) const = default;
};

// The card that encodes `format` for the bundled
// FFmpeg: it lists the encoder, the card's device opens, and a 0.2 s test encode under an
// encode's own limits succeeds. VAAPI is tried first, on each render node in turn. The answer
// is kept for as long as the FFmpeg file, the render nodes and their drivers stay the same.
HardwareEncoder find_hardware_encoder(const AppHandle& app, VideoFormat format);

// What get_video_encoders answers: the card that encodes H.264 (or else HEVC), if any.
VideoHardware detect_video_hardware(const AppHandle& app);

// The quantiser of each grade on the card, per format. Paper calibration (no card was at hand
// to measure on): with a constant quantiser, no adaptive quantisation and a simpler search,
// the card needs one step below the software encoder's rate factor to reach its SSIM.
struct HardwareGrades {
    int best, great, good;
};
inline constexpr HardwareGrades kH264HardwareGrades{23, 25, 27};
inline constexpr HardwareGrades kHevcHardwareGrades{24, 26, 28};

// The software encode's arguments (video_ffmpeg_args, of an SDR video) moved onto `encoder`:
// its codec, a constant quantiser for the grade in place of the rate factor, its own preset
// (NVENC) or none (VAAPI, whose frames are uploaded to the card after scaling). Everything
// else (filters, sound, tags, output) stays as it was.
std::vector<std::string> hardware_video_args(std::vector<std::string> software, const HardwareEncoder& encoder,
                                             const CompressionSettings& settings);

// Where render nodes are looked for: /dev/dri. Tests point it at stand-ins.
void set_render_node_folder(std::filesystem::path folder);

}  // namespace parvula
