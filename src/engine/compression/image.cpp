#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/photo_workers.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/media/mark.hpp"

namespace parvula {

int photo_quality(Quality grade) {
    // Each grade's luma similarity to the original at least what it was when FFmpeg
    // encoded photos, in fewer bytes (bench/photo_quality.sh measures it).
    switch (grade) {
        case Quality::best: return kPhotoQualityBest;
        case Quality::good: return kPhotoQualityGood;
        default: return kPhotoQualityGreat;
    }
}

CompressionOutcome compress_image(const AppHandle& app, int input_fd, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings) {
    if (auto made = create_output_parent(output_path); !made) return fail(std::move(made.error()));
    auto length = input_length(input_fd);
    if (!length) return fail(std::move(length.error()));

    // The result is a new file of our own: never one that was there before.
    UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!output) return fail(Error::io(errno));

    PhotoJob job;
    job.quality = photo_quality(settings.quality.value());
    job.long_side = long_side_limit(settings.size.value());
    job.reduce = settings.size == SizeChoice::reduced;
    job.mark_packet = mark_packet(mark_for(settings.quality.value(), settings.size.value(), "jpeg"));
    job.max_pixels = kMaxImagePixels;
    job.keep_location = settings.keep_location;
    job.limits.cpu = photo_time_budget(*length);
    auto encoded = encode_in_worker(app, input_fd, output.get(), job, stop);
    if (encoded && close(output.release()) != 0) encoded = fail(Error::io(errno));
    // The file was made here, exclusively: a failure takes nothing of anyone else's with it.
    if (!encoded) unlink(output_path.c_str());
    return encoded;
}

}  // namespace parvula
