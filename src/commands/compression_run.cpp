/*
 * Works through the queued run, one file after another, and returns its totals. Each file is built
 * under a scratch name, given its metadata there, and only then moved to its output name. A file
 * that fails is recorded and the loop goes on, whereas trouble with the output folder or with
 * sending progress ends the run with an error. The stop flag is looked at between files and also
 * handed to the compressors.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "commands/commands.hpp"
#include "commands/state.hpp"
#include "types/os_error.hpp"
#include "utils/compression/compress.hpp"
#include "utils/compression/input_file.hpp"
#include "utils/compression/metadata.hpp"
#include "utils/path/output_path.hpp"
#include "utils/path/run_output.hpp"

namespace parvula {

namespace {

void write_line(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    // Flushed per line, so the log is current even while a long file is being worked on.
    std::fflush(to);
}

// A size of 0 means nothing unless `size_known` is set.
struct Processed {
    std::uint64_t output_size = 0;
    bool size_known = false;
};

// Gives a finished result what it keeps of its input: a compressed photo its EXIF, and every
// result the input's modification time. A failure here costs the file nothing but a line.
void keep_metadata(const CompressibleFile& file, int input_fd, const std::string& result) {
    if (!file.is_compressed && !file.is_video) {
        if (auto kept = keep_photo_metadata(input_fd, result); !kept)
            write_line(stderr, "Could not keep the EXIF of " + file.input_path + ": " + kept.error());
    }
    // Comes after the EXIF step, since writing to the result would set a new modification time.
    if (auto kept = keep_modification_time(input_fd, result); !kept)
        write_line(stderr, "Could not keep the modification time of " + file.input_path + ": " + kept.error());
}

// Copies or compresses one file into the work folder, then moves the result to its name.
// Nothing of a file that fails stays in the output folder.
Result<Processed, CompressionError> process(const AppHandle& app, const RunOutput& output, std::size_t index,
                                            const CompressibleFile& file, const std::atomic<bool>& stop) {
    // A file refused earlier fails here, before it is opened or any scratch file is made.
    if (file.refusal) return fail(CompressionError(CommandFailed{*file.refusal}));
    const auto ext = result_extension(file.is_video);
    auto io = [](std::error_code ec) { return fail(CompressionError(IoError{ec})); };

    Processed done;
    const auto scratch = output.scratch_path(index, ext);
    if (file.is_compressed) {
        auto input = open_input(file.open_path());
        if (!input) return fail(std::move(input.error()));
        if (auto copied = output.copy_to_scratch(input->get(), index, ext); !copied) return io(copied.error());
        // The descriptor opened for the copy also supplies the metadata, so both come from the
        // same file even if its path is replaced meanwhile.
        keep_metadata(file, input->get(), scratch);
        done.output_size = file.size;
        done.size_known = true;
    } else {
        auto outcome = file.is_video ? compress_video(app, file.open_path(), scratch, stop)
                                     : compress_image(app, file.open_path(), scratch, stop);
        if (!outcome) {
            output.discard(index, ext);
            return fail(std::move(outcome.error()));
        }
        // The result is already complete here, so an input that can no longer be opened costs only
        // its metadata and does not fail the file.
        if (auto input = open_input(file.open_path()))
            keep_metadata(file, input->get(), scratch);
        else
            write_line(stderr, "Could not keep the dates of " + file.input_path + ": " + reason_text(input.error()));
        // Measured after the metadata step, so that any EXIF added is counted. If it fails, the
        // file still succeeds with its size unknown.
        if (auto size = output.scratch_size(index, ext)) {
            done.output_size = *size;
            done.size_known = true;
        }
    }
    // Comes last, so the output name appears only once content and dates are in place.
    if (auto placed = output.place(index, ext, file.output_path); !placed) {
        output.discard(index, ext);
        return io(placed.error());
    }
    return done;
}

}  // namespace

Result<CompressionResults> start_compression(const AppHandle& app) {
    auto claim = RunClaim::take();
    if (!claim) return fail(claim.error());
    // Both references point into the claim, which must therefore outlive the loop.
    const QueuedRun& run = claim->run();
    const std::atomic<bool>& stop = claim->stop();

    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(run.output_folder, ec);
    if (ec) return fail(os_error_text(ec));
    write_line(stdout, "Created Output folder: " + run.output_folder);
    auto output = RunOutput::open(run.output_folder);
    if (!output) return fail(os_error_text(output.error()));

    CompressionResults results;
    results.compressed_folder = run.output_folder;
    const auto started = std::chrono::steady_clock::now();
    const auto total = run.files.size();
    for (std::size_t i = 0; i < total; ++i) {
        const auto& file = run.files[i];
        // Stopping is not a failure: the loop ends and the totals so far are returned.
        if (stop.load()) {
            write_line(stdout, "---------------- COMPRESSION STOP LOOP --------------");
            break;
        }
        // Sent before the work starts and counted from 1, so the first of three files reports 1 of
        // 3.
        auto sent = app.emit("compression:progress", to_json(CompressionProgress{file.input_path, i + 1, total}));
        if (!sent) return fail(sent.error());
        write_line(stdout, "Compressing  - " + file.input_path);

        auto outcome = process(app, *output, i, file, stop);
        if (!outcome) {
            // The log gets the debug form of the error, the results the reason text.
            write_line(stderr, "Failed to compress " + file.input_path + ": " + debug_form(outcome.error()));
            results.add_failure(file.input_path, reason_text(outcome.error()));
            continue;
        }
        // Copies have their own totals and stay out of the original and compressed sizes, which
        // would otherwise understate the saving.
        if (file.is_compressed) {
            ++results.copied_files;
            results.copied_files_size += file.size;
            continue;
        }
        ++(file.is_video ? results.compressed_videos : results.compressed_images);
        // Both sizes are added or neither, so the two totals cover the same files; one of unknown
        // size still counts as compressed.
        if (outcome->size_known) {
            results.original_size += file.size;
            results.compressed_size += outcome->output_size;
        }
    }

    cleanup_compression_state();
    // Whole seconds, cut off and not rounded: 59.9 gives 59. The steady clock is unaffected by
    // changes to the system time.
    results.time_taken = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    return results;
}

}  // namespace parvula
