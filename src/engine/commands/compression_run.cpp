#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/commands/commands.hpp"
#include "engine/types/os_error.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/metadata.hpp"
#include "engine/paths/output_path.hpp"
#include "engine/paths/run_output.hpp"

namespace parvula {

namespace {

// One write per line, so that lines from encodes running side by side never mix.
void write_line(std::FILE* to, const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), to);
    std::fflush(to);
}

struct Processed {
    std::uint64_t output_size = 0;
    bool size_known = false;
};
using Outcome = Result<Processed, CompressionError>;

// Gives a finished result what it keeps of its input: a compressed photo its EXIF, and every
// result the input's modification time. A failure here costs the file nothing but a line.
void keep_metadata(const CompressibleFile& file, int input_fd, const std::string& result) {
    if (!file.is_compressed && !file.is_video) {
        if (auto kept = keep_photo_metadata(input_fd, result); !kept)
            write_line(stderr, "Could not keep the EXIF of " + file.input_path + ": " + kept.error());
    }
    if (auto kept = keep_modification_time(input_fd, result); !kept)
        write_line(stderr, "Could not keep the modification time of " + file.input_path + ": " + kept.error());
}

// Copies or compresses one file into the work folder, then moves the result to its name.
// Nothing of a file that fails stays in the output folder.
Outcome process(const AppHandle& app, const RunOutput& output, std::size_t index, const CompressibleFile& file,
                const std::atomic<bool>& stop, const CompressionSettings& settings, const ProgressSink& progress = {}) {
    if (file.refusal) return fail(CompressionError(CommandFailed{*file.refusal}));
    const auto ext = result_extension(file.is_video);
    auto io = [](std::error_code ec) { return fail(CompressionError(IoError{ec})); };

    Processed done;
    const auto scratch = output.scratch_path(index, ext);
    if (file.is_compressed) {
        auto input = open_input(file.open_path());
        if (!input) return fail(std::move(input.error()));
        if (auto copied = output.copy_to_scratch(input->get(), index, ext); !copied) return io(copied.error());
        keep_metadata(file, input->get(), scratch);
        done.output_size = file.size;
        done.size_known = true;
    } else {
        CompressionOutcome outcome;
        outcome = file.is_video ? compress_video(app, file.open_path(), scratch, stop, settings, progress)
                                : compress_image(app, file.open_path(), scratch, stop, settings);
        if (!outcome) {
            output.discard(index, ext);
            return fail(std::move(outcome.error()));
        }
        if (auto input = open_input(file.open_path()))
            keep_metadata(file, input->get(), scratch);
        else
            write_line(stderr, "Could not keep the dates of " + file.input_path + ": " + reason_text(input.error()));
        if (auto size = output.scratch_size(index, ext)) {
            done.output_size = *size;
            done.size_known = true;
        }
    }
    if (auto placed = output.place(index, ext, file.output_path); !placed) {
        output.discard(index, ext);
        return io(placed.error());
    }
    return done;
}

// "compression:file-progress" for one video: how far its encode is, at most 4 times a second.
class FileProgress {
public:
    FileProgress(const AppHandle& app, std::uint64_t current, double duration)
        : app_(app), current_(current), duration_(duration) {}

    // Nothing to report without a known duration.
    ProgressSink sink() {
        if (!(duration_ > 0)) return {};
        return [this](double seconds_done) {
            auto now = std::chrono::steady_clock::now();
            if (sent_any_ && now - last_ < std::chrono::milliseconds(250)) return;
            send(std::clamp(seconds_done / duration_, 0.0, 1.0));
            last_ = now;
        };
    }
    void finished() {
        if (duration_ > 0) send(1.0);
    }

private:
    void send(double fraction) {
        if (sent_any_ && fraction <= last_fraction_) return;  // only ever forward
        sent_any_ = true;
        last_fraction_ = fraction;
        (void)app_.emit("compression:file-progress", nlohmann::ordered_json{{"current", current_}, {"fraction", fraction}});
    }
    const AppHandle& app_;
    std::uint64_t current_;
    double duration_;
    bool sent_any_ = false;
    double last_fraction_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

// Photos being encoded at once, and the threads doing it. A photo encode keeps about one
// core busy, so as many run side by side as the process may use cores; a video encode
// already uses them all and runs alone.
class Encodes {
public:
    explicit Encodes(std::size_t limit) : limit_(limit) {}
    ~Encodes() { finish(); }

    // Waits until a file of this kind may start: a free place for a photo or a copy, every
    // other file done for a video.
    void wait_for_room(bool alone) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return alone ? running_ == 0 : running_ < limit_; });
    }

    template <class Work>
    void start(Work work) {
        {
            std::lock_guard lock(m_);
            ++running_;
        }
        threads_.emplace_back([this, work = std::move(work)]() mutable {
            work();
            {
                std::lock_guard lock(m_);
                --running_;
            }
            cv_.notify_all();
        });
    }

    void finish() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    std::size_t limit_;
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t running_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace

Result<CompressionResults> start_compression(Engine& engine, const AppHandle& app) {
    auto claim = engine.claim_run();
    if (!claim) return fail(claim.error());
    const QueuedRun& run = claim->run();
    const std::atomic<bool>& stop = claim->stop();

    std::error_code ec;
    std::filesystem::create_directories(run.output_folder, ec);
    if (ec) return fail(os_error_text(ec));
    write_line(stdout, "Created Output folder: " + run.output_folder);
    auto output = RunOutput::open(run.output_folder);
    if (!output) return fail(os_error_text(output.error()));

    const auto started = std::chrono::steady_clock::now();
    const auto total = run.files.size();
    std::vector<std::optional<Outcome>> outcomes(total);
    std::mutex outcomes_mutex;
    auto record = [&](std::size_t i, Outcome outcome) {
        if (!outcome)
            write_line(stderr, "Failed to compress " + run.files[i].input_path + ": " + debug_form(outcome.error()));
        std::lock_guard lock(outcomes_mutex);
        outcomes[i] = std::move(outcome);
    };

    std::optional<std::string> lost_event;
    {
        Encodes encodes(engine.parallel_image_limit());
        for (std::size_t i = 0; i < total; ++i) {
            const auto& file = run.files[i];
            const bool alone = file.is_video && !file.is_compressed && !file.refusal;
            encodes.wait_for_room(alone);
            if (stop.load()) {
                write_line(stdout, "---------------- COMPRESSION STOP LOOP --------------");
                break;
            }
            auto sent = app.emit("compression:progress", to_json(CompressionProgress{file.input_path, i + 1, total}));
            if (!sent) {
                lost_event = sent.error();
                break;
            }
            write_line(stdout, "Compressing  - " + file.input_path);
            // The settings as they are when the file starts.
            CompressionSettings settings = *engine.settings().lock();
            if (alone) {
                FileProgress reporter(app, i + 1, file.duration_seconds);
                auto outcome = process(app, *output, i, file, stop, settings, reporter.sink());
                if (outcome) reporter.finished();
                record(i, std::move(outcome));
            } else {
                encodes.start([&, i, settings] { record(i, process(app, *output, i, file, stop, settings)); });
            }
        }
    }  // every encode has ended here
    if (lost_event) return fail(*lost_event);

    CompressionResults results;
    results.compressed_folder = run.output_folder;
    for (std::size_t i = 0; i < total && outcomes[i]; ++i) {
        const auto& file = run.files[i];
        const auto& outcome = *outcomes[i];
        if (!outcome) {
            results.add_failure(file.input_path, reason_text(outcome.error()));
        } else if (file.is_compressed) {
            ++results.copied_files;
            results.copied_files_size += file.size;
        } else {
            ++(file.is_video ? results.compressed_videos : results.compressed_images);
            if (outcome->size_known) {
                results.original_size += file.size;
                results.compressed_size += outcome->output_size;
            }
        }
    }

    engine.reset();
    results.time_taken = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    return results;
}

}  // namespace parvula
