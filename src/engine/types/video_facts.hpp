#pragma once
// What a video's encode depends on, beyond its length and picture size: read once, when the
// video is queued (see media/video_measure.hpp), and kept with it until its turn.
namespace parvula {

// How a video's pictures are meant to be shown.
enum class VideoRange {
    standard,  // SDR, or nothing known
    pq,        // HDR10-style (SMPTE ST 2084)
    hlg,       // hybrid log-gamma, as phones record HDR
};

struct VideoProbe {
    VideoRange range = VideoRange::standard;  // of the first video stream
    double frame_rate = 0;                    // its frames per second (the mean when variable); 0: unknown
    int audio_channels = 0;                   // of the audio stream that has the most; 0: none or unknown
    int bit_depth = 0;                        // bits per sample of the video's pictures; 0: unknown
    bool operator==(const VideoProbe&) const = default;
};

}  // namespace parvula
