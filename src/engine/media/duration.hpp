#pragma once
// Video duration through the bundled MediaInfo program.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"

namespace parvula {

// What a run's time for a video depends on: its length and its picture's size.
struct VideoMeasure {
    std::optional<double> duration;  // seconds
    std::uint64_t pixels = 0;        // width × height of the first video stream; 0: unknown
    bool operator==(const VideoMeasure&) const = default;
};

// Both, read in the one MediaInfo run that reads the duration; failures as for the duration.
VideoMeasure measure_video(const AppHandle& app, std::string_view path, const std::atomic<bool>* stop = nullptr);
std::vector<VideoMeasure> measure_videos(const AppHandle& app, const std::vector<std::string>& paths,
                                         const std::atomic<bool>* stop = nullptr);

// MediaInfo's answer for one file to kVideoMeasureOutput: a "G<duration>" line, then a
// "V<width>|<height>" line per video stream.
VideoMeasure parse_video_measure(std::string_view text);

// The seconds of measure_video, or nothing when the file is not a regular file, or the program is missing, fails,
// prints no number, overruns its time (see kProbeTimeLimit) or is stopped by `stop`. A failing
// program leaves a "mediainfo failed: " line on standard error.
std::optional<double> get_video_duration(const AppHandle& app, std::string_view path,
                                         const std::atomic<bool>* stop = nullptr);

// The same for several files, in one run of the program (whose start costs far more than
// reading a file's header), each answer in the place of its path. When that run fails or
// overruns its time, each file is asked about alone. Nothing for any file after a stop.
std::vector<std::optional<double>> get_video_durations(const AppHandle& app, const std::vector<std::string>& paths,
                                                       const std::atomic<bool>* stop = nullptr);

// MediaInfo's general duration text (milliseconds, white space around it) in seconds.
std::optional<double> parse_mediainfo_duration(std::string_view text);

}  // namespace parvula
