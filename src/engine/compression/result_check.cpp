/*
 * Accepts a photo when its JPEG size can be read whole, and a video when its duration is positive
 * and near enough to the original's; photos return before any duration is probed.
 */
#include "engine/compression/result_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/compression/compress.hpp"
#include "engine/media/jpeg_size.hpp"
#include "engine/media/video_measure.hpp"
#include "engine/os/unique_fd.hpp"

namespace parvula {

double duration_tolerance(double original_frame_rate) {
    const double slowest = kMaxReducedFrameRate;
    // A rate of zero or less counts as unknown and becomes 24, which allows 1/24 + 0.001, about
    // 0.043 s.
    const double rate = original_frame_rate > 0 ? std::min(original_frame_rate, slowest) : 24.0;
    return 1.0 / rate + 0.001;  // MediaInfo gives milliseconds
}

Result<void> check_result(const AppHandle& app, const std::string& result_path, const CompressibleFile& original) {
    if (!original.is_video) {
        // O_NOFOLLOW makes a symbolic link at the result's path fail the check.
        UniqueFd fd(open(result_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || !whole_jpeg_size(fd.get()))
            return fail(Error::command("Its result could not be checked as a whole photo"));
        return {};
    }
    auto result = get_video_duration(app, result_path);
    // Written as !(x > 0) so that a NaN fails too.
    if (!result || !(*result > 0)) return fail(Error::command("Its result could not be checked as a whole video"));
    // An original whose length could not be read leaves nothing to compare with; the result plays.
    if (!(original.duration_seconds > 0)) return {};
    if (std::fabs(*result - original.duration_seconds) > duration_tolerance(original.probe.frame_rate))
        return fail(Error::command("Its result is not as long as the original"));
    return {};
}

}  // namespace parvula
