#pragma once
// What a video's encode depends on, read by the bundled MediaInfo program in one run.
#include <atomic>
#include <string_view>

#include "engine/app_handle.hpp"
#include "engine/media/colour.hpp"

namespace parvula {

struct VideoProbe {
    VideoRange range = VideoRange::standard;  // of the first video stream
    double frame_rate = 0;                    // its frames per second (the mean when variable); 0: unknown
    int audio_channels = 0;                   // of the audio stream that has the most; 0: none or unknown
    int bit_depth = 0;                        // bits per sample of the video's pictures; 0: unknown
};

// The probe of the file at `path`. Whatever cannot be read stays unknown, as does everything
// when the program is missing, fails, overruns its time or is stopped by `stop`: a video is
// then encoded as an SDR one, at its own rate, with stereo sound.
VideoProbe probe_video(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop = nullptr);

// MediaInfo's answer to kVideoProbeOutput.
VideoProbe parse_video_probe(std::string_view text);

// One "V<transfer>|<frame rate>|<bit depth>" line per video stream, then one "A<channels>" line per audio
// stream. The real line break between the two templates is MediaInfo's section separator.
inline constexpr std::string_view kVideoProbeOutput =
    "--Output=Video;V%transfer_characteristics%|%FrameRate%|%BitDepth%\\n\nAudio;A%Channels%\\n";

}  // namespace parvula
