#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "commands/commands.hpp"
#include "commands/state.hpp"
#include "types/os_error.hpp"
#include "utils/compression/compress.hpp"

namespace parvula {

namespace {

void write_line(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

bool copy_unchanged(const CompressibleFile& file) {
    if (!create_output_parent(file.output_path)) return false;
    std::error_code ec;
    std::filesystem::copy_file(file.input_path, file.output_path, std::filesystem::copy_options::overwrite_existing,
                               ec);
    return !ec;
}

}  // namespace

Result<CompressionResults> start_compression(const AppHandle& app) {
    QueuedRun run;
    {
        auto state = COMPRESSION_STATE().lock();
        if (!state->has_value()) return fail(std::string("No files selected for compression"));
        run = **state;
    }

    std::error_code ec;
    std::filesystem::create_directories(run.output_folder, ec);
    if (ec) return fail(os_error_text(ec));
    write_line(stdout, "Created Output folder: " + run.output_folder);

    CompressionResults results;
    results.compressed_folder = run.output_folder;
    const auto started = std::chrono::steady_clock::now();
    const auto total = run.files.size();
    for (std::size_t i = 0; i < total; ++i) {
        const auto& file = run.files[i];
        if (STOP_COMPRESSION.load()) {
            write_line(stdout, "---------------- COMPRESSION STOP LOOP --------------");
            break;
        }
        auto sent = app.emit("compression:progress", to_json(CompressionProgress{file.input_path, i + 1, total}));
        if (!sent) return fail(sent.error());
        write_line(stdout, "Compressing  - " + file.input_path);

        if (file.is_compressed) {
            // A failed copy is skipped silently: neither copied nor failed.
            if (copy_unchanged(file)) {
                ++results.copied_files;
                results.copied_files_size += file.size;
            }
            continue;
        }
        auto outcome = file.is_video ? compress_video(app, file.input_path, file.output_path, STOP_COMPRESSION)
                                     : compress_image(app, file.input_path, file.output_path, STOP_COMPRESSION);
        if (!outcome) {
            std::string line = "Failed to compress " + file.input_path + ": " + debug_form(outcome.error());
            write_line(stderr, line);
            results.failed_files.push_back(file.input_path);
            continue;
        }
        ++(file.is_video ? results.compressed_videos : results.compressed_images);
        struct stat st;
        if (::stat(file.output_path.c_str(), &st) == 0) {
            results.original_size += file.size;
            results.compressed_size += static_cast<std::uint64_t>(st.st_size);
        }
    }

    cleanup_compression_state();
    STOP_COMPRESSION.exchange(false);
    results.time_taken = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    return results;
}

}  // namespace parvula
