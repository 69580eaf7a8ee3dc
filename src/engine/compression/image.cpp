#include <optional>

#include "engine/types/text.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/heic.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/metadata.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/compression/tool_runner.hpp"

namespace parvula {

std::vector<std::string> image_ffmpeg_args(std::string_view source, std::string_view output,
                                           const CompressionSettings& settings) {
    std::string quality = settings.quality == "best" ? "4" : settings.quality == "good" ? "10" : "7";
    std::string_view filter = settings.size == "original" ? kKeepSizeFilter : kReducingFilter;
    // One thread per encode: a single picture gains nothing from more, and the run encodes
    // photos side by side, one per core.
    std::vector<std::string> args = {"-max_pixels", std::to_string(kMaxImagePixels),
                                     "-i", ffmpeg_file_arg(source), "-threads", "1", "-q:v", quality,
                                     "-vf", std::string(filter), "-y", ffmpeg_file_arg(output)};
    // FFmpeg's image writer takes "%d" in a name as a numbered sequence and would write
    // "x1.jpg" over someone else's. Ask for the one named file.
    if (output.find('%') != std::string_view::npos) args.insert(args.end() - 1, {"-update", "1"});
    return args;
}

namespace {

bool is_heic(std::string_view path) {
    auto lower = to_lower_utf8(path);
    std::string_view l = lower ? std::string_view(*lower) : path;
    return l.size() >= 5 && l.substr(l.size() - 5) == ".heic";
}

}  // namespace

CompressionOutcome compress_image(const AppHandle& app, const std::string& input_path, const std::string& output_path,
                                  const std::atomic<bool>& stop, const CompressionSettings& settings) {
    if (auto made = create_output_parent(output_path); !made) return fail(CompressionError(IoError{made.error()}));

    auto input = open_input(input_path);
    if (!input) return fail(std::move(input.error()));

    std::optional<HeicScratch> scratch;
    std::string colour_profile;
    if (is_heic(input_path)) {
        auto made = HeicScratch::create(output_path);
        if (!made) return fail(CompressionError(IoError{made.error()}));
        scratch.emplace(std::move(made.value()));
        // A failed conversion returns at once; the scratch folder goes with it.
        if (auto converted = heic_to_jpg(input->get(), scratch->image_path(), &colour_profile);
            !converted)
            return converted;
        input = open_input(scratch->image_path());
        if (!input) return fail(std::move(input.error()));
    }

    auto result =
        execute_ffmpeg_command(app, image_ffmpeg_args(kChildInputName, output_path, settings), stop, input->get());
    if (scratch) {
        if (auto removed = scratch->remove(); !removed) return fail(CompressionError(IoError{removed.error()}));
    }
    if (result && !colour_profile.empty()) {
        // Without it, a Display P3 photo would be shown as sRGB: duller than it is.
        if (auto embedded = embed_colour_profile(output_path, colour_profile); !embedded)
            return fail(CompressionError(CommandFailed{"Could not keep the photo's colour profile", embedded.error()}));
    }
    if (!result) {
        auto* failed = std::get_if<CommandFailed>(&result.error());
        if (failed && failed->detail.find("max pixel count") != std::string::npos)
            return fail(CompressionError(CommandFailed{kTooManyPixels}));
    }
    return result;
}

}  // namespace parvula
