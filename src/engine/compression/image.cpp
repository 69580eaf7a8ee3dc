#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/photo_workers.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/media/mark.hpp"

namespace parvula {

int photo_quality(std::string_view grade) {
    // Each grade's luma similarity to the original at least what it was when FFmpeg
    // encoded photos, in fewer bytes (bench/photo_quality.sh measures it).
    if (grade == "best") return kPhotoQualityBest;
    if (grade == "good") return kPhotoQualityGood;
    return kPhotoQualityGreat;
}

CompressionOutcome compress_image(const AppHandle& app, const std::string& input_path, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings) {
    if (auto made = create_output_parent(output_path); !made) return fail(CompressionError(IoError{made.error()}));
    auto input = open_input(input_path);
    if (!input) return fail(std::move(input.error()));
    struct stat st;
    if (fstat(input->get(), &st) != 0) return fail(CompressionError(IoError{{errno, std::generic_category()}}));

    // The result is a new file of our own: never one that was there before.
    UniqueFd output(open(output_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!output) return fail(CompressionError(IoError{{errno, std::generic_category()}}));

    PhotoJob job;
    job.quality = photo_quality(settings.quality);
    job.long_side = long_side_limit(settings.size);
    // Any other size than these falls back to the reducing rule.
    job.reduce = settings.size != "original" && job.long_side == 0;
    job.mark_packet = mark_packet(mark_for(settings.quality, settings.size, "jpeg"));
    job.max_pixels = kMaxImagePixels;
    job.keep_location = settings.keep_location;
    job.limits.cpu = photo_time_budget(static_cast<std::uint64_t>(st.st_size));
    auto encoded = encode_in_worker(app, input->get(), output.get(), job, stop);
    if (encoded && close(output.release()) != 0) encoded = fail(CompressionError(IoError{{errno, std::generic_category()}}));
    // The file was made here, exclusively: a failure takes nothing of anyone else's with it.
    if (!encoded) unlink(output_path.c_str());
    return encoded;
}

}  // namespace parvula
