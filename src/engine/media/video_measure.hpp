#pragma once
// What a video is, read by the bundled MediaInfo program in one run when the video is queued:
// its duration and picture size (how long its encode takes), and what its encode depends on
// (HDR, frame rate, sound, bit depth).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/media/colour.hpp"
#include "engine/types/video_facts.hpp"

namespace parvula {

struct VideoMeasure {
    std::optional<double> duration;  // seconds
    std::uint64_t pixels = 0;        // width × height of the first video stream; 0: unknown
    VideoProbe probe;                // of the first video stream, and the richest audio stream
    bool operator==(const VideoMeasure&) const = default;
};

// The measure of the file at `path`, or of a file already open (`fd`). Whatever cannot be read
// stays unknown, as does everything when the file is not a regular file, or the program is
// missing, fails, overruns its time (see kProbeTimeLimit) or is stopped by `stop`: a video is
// then encoded as an SDR one, at its own rate, with stereo sound. A failing program leaves a
// "mediainfo failed: " line on standard error.
VideoMeasure measure_video(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop = nullptr);
VideoMeasure measure_open_video(const AppHandle& app, int fd, const std::atomic<bool>* stop = nullptr);

// The same for several files, in one run of the program (whose start costs far more than
// reading a file's header), each answer in the place of its path. When that run fails or
// overruns its time, each file is asked about alone. Nothing for any file after a stop.
std::vector<VideoMeasure> measure_videos(const AppHandle& app, const std::vector<std::string>& paths,
                                         const std::atomic<bool>* stop = nullptr);

// MediaInfo's answer for one file: a "G<duration>" line; per video stream a
// "V<width>|<height>|<transfer>|<frame rate>|<bit depth>" line, of which the first counts; per
// audio stream an "A<channels>" line, of which the one with the most counts (FFmpeg's choice).
VideoMeasure parse_video_measure(std::string_view text);

// The seconds of measure_video.
std::optional<double> get_video_duration(const AppHandle& app, std::string_view path,
                                         const std::atomic<bool>* stop = nullptr);
std::vector<std::optional<double>> get_video_durations(const AppHandle& app, const std::vector<std::string>& paths,
                                                       const std::atomic<bool>* stop = nullptr);

// MediaInfo's general duration text (milliseconds, white space around it) in seconds.
std::optional<double> parse_mediainfo_duration(std::string_view text);

}  // namespace parvula
