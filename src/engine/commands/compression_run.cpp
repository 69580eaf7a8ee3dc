#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/commands/commands.hpp"
#include "engine/types/error.hpp"
#include "engine/types/text.hpp"
#include "engine/compression/compress.hpp"
#include "engine/compression/input_file.hpp"
#include "engine/compression/metadata.hpp"
#include "engine/compression/photo_workers.hpp"
#include "engine/media/video_measure.hpp"
#include "engine/compression/result_check.hpp"
#include "engine/paths/folder_outputs.hpp"
#include "engine/media/jpeg_header.hpp"
#include "engine/media/mark.hpp"
#include "engine/paths/output_path.hpp"
#include "engine/paths/replace_original.hpp"
#include "engine/paths/run_output.hpp"
#include "engine/os/log.hpp"
#include "engine/os/process.hpp"
#include "engine/compression/scale_filter.hpp"
#include "engine/photo_worker/size_rule.hpp"

namespace parvula {

namespace {


struct Processed {
    FileOutcome outcome = FileOutcome::compressed;
    std::string placed;                        // where the result went; empty when nothing was written
    std::uint64_t input_size = 0;              // the input's length when it was read
    std::optional<std::uint64_t> result_size;  // the result's length, when it could be read
    std::optional<ReplacedOriginal> replaced;  // a replacing run's original, now in the Trash
    std::optional<std::string> note;           // why a replacing run's original stayed
    bool marked = false;                       // copied because it is a result of Parvula's
};
using Outcome = Result<Processed>;

// Gives a finished result the input's modification time. A failure here costs the file
// nothing but a line.
void keep_metadata(const CompressibleFile& file, int input_fd, const std::string& result) {
    if (auto kept = keep_modification_time(input_fd, result); !kept)
        log_line(LogStream::err,
                 "Could not keep the modification time of " + file.input_path + ": " + kept.error().text());
}

std::uint64_t length_of(int fd, std::uint64_t otherwise) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : otherwise;
}

// Copies the input into the work folder less where it was made, in a photo worker: the file
// is parsed there, not here. The scratch file is made here, exclusively, and goes again if
// the copy fails.
Result<void> copy_without_location(const AppHandle& app, const RunOutput& output, std::size_t index,
                                   int input_fd, std::string_view ext, const std::atomic<bool>& stop) {
    const auto scratch = output.scratch_path(index, ext);
    UniqueFd out(open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(Error::io(errno));
    const WorkerLimits limits{clean_time_budget(length_of(input_fd, 0))};
    auto cleaned = clean_copy_in_worker(app, input_fd, out.get(), limits, stop);
    if (cleaned && close(out.release()) != 0) cleaned = fail(Error::io(errno));
    if (!cleaned) output.discard(index, ext);
    return cleaned;
}

// A queued file at its turn, opened: what the run works from.
struct AtTurn {
    CompressibleFile file;  // as queued, or judged anew when it changed since
    UniqueFd input;
    std::uint64_t size = 0;  // its length at the turn
};

// A queued result's name with another extension: a file judged anew keeps its place and its
// stem, and takes the extension of the work it now gets.
std::string with_result_extension(const std::string& output_path, std::string_view ext) {
    auto name = file_name_of(output_path);
    auto end = static_cast<std::size_t>(name.data() - output_path.data()) + name.size();
    if (auto old = extension_of(output_path)) end = static_cast<std::size_t>(old->data() - output_path.data()) - 1;
    return output_path.substr(0, end) + "." + std::string(ext);
}

// Opens a queued file at its turn and looks at it again: setup measured it a while ago, and
// it may have been changed or replaced since. One whose length differs is judged anew from
// what is there now, by setup's rules: copied or compressed, the result's extension with it.
// One that is no longer a regular file fails.
Result<AtTurn> check_at_turn(const AppHandle& app, const CompressibleFile& queued) {
    auto input = open_input(queued.open_path());
    if (!input) return fail(std::move(input.error()));
    auto size = input_length(input->get());
    if (!size) return fail(std::move(size.error()));
    AtTurn turn{queued, std::move(*input), *size};
    if (*size == queued.size) return turn;

    auto& file = turn.file;
    file.size = *size;
    const bool was_copy = file.is_compressed;
    file.marked = has_parvula_mark(turn.input.get());
    if (file.marked) {
        file.is_compressed = true;
    } else if (file.is_video) {
        const VideoMeasure measure = measure_open_video(app, turn.input.get());
        double duration = measure.duration.value_or(0.0);
        file.duration_seconds = duration > 0 ? duration : 0;
        file.pixels = measure.pixels;
        file.probe = measure.probe;
        file.is_compressed = video_is_compressed(*size, duration);
    } else {
        file.is_compressed = image_is_compressed(*size);
    }
    if (file.is_compressed != was_copy)
        file.output_path =
            with_result_extension(file.output_path, output_extension(file.input_path, file.is_video, file.is_compressed));
    log_line(LogStream::out, "Changed since it was queued: " + file.input_path);
    return turn;
}

// Copies the input as it is into the work folder, with its own extension (less where it was
// made, unless the settings keep it), and moves it to `wanted` (or its next free "_n" name).
// Only what the file held at its turn is copied.
Outcome copy_as_is(const AppHandle& app, const RunOutput& output, std::size_t index, const AtTurn& turn,
                   const std::string& wanted, FileOutcome outcome, const std::atomic<bool>& stop, bool keep_location) {
    const auto& file = turn.file;
    const auto ext = output_extension(file.input_path, file.is_video, true);
    if (!keep_location) {
        if (auto copied = copy_without_location(app, output, index, turn.input.get(), ext, stop); !copied)
            return fail(std::move(copied.error()));
    } else if (auto copied = output.copy_to_scratch(turn.input.get(), index, ext, turn.size); !copied) {
        return fail(std::move(copied.error()));
    }
    keep_metadata(file, turn.input.get(), output.scratch_path(index, ext));
    Processed done{outcome, {}, turn.size, {}};
    done.marked = outcome == FileOutcome::copied && file.marked;
    if (auto size = output.scratch_size(index, ext)) done.result_size = *size;
    auto placed = output.place(index, ext, wanted);
    if (!placed) {
        output.discard(index, ext);
        return fail(std::move(placed.error()));
    }
    done.placed = std::move(*placed);
    return done;
}

// Where an encoded file's input goes when it is kept as it is: beside the result it would
// have had, under its own name.
std::string original_beside(const CompressibleFile& file) {
    auto name = file_name_of(file.output_path);
    std::string folder = file.output_path.substr(0, static_cast<std::size_t>(name.data() - file.output_path.data()));
    return folder + std::string(file_name_of(file.input_path));
}

// A JPEG already quantised at least as coarsely as the grade would, that keeps its size: a
// second encode could only lose detail, whoever made it, so it is copied as it is.
bool encode_gains_nothing(int input_fd, const CompressionSettings& settings) {
    auto header = read_jpeg_header(input_fd);
    if (!header) return false;
    const photo::PictureSize size{header->width, header->height};
    const int most = long_side_limit(settings.size.value());
    const bool keeps_size = settings.size == SizeChoice::original ||
                            (most > 0 ? photo::long_side_size(size, most) : photo::reduced_size(size)) == size;
    if (!keeps_size) return false;
    return coarser_than_encoder(*header, photo_quality(settings.quality.value()));
}

// Encodes a file at its turn into `scratch`, from the input opened and measured then.
CompressionOutcome encode(const AppHandle& app, const AtTurn& turn, const std::string& scratch,
                          const std::atomic<bool>& stop, const CompressionSettings& settings,
                          const ProgressSink& progress) {
    const int input = turn.input.get();
    return turn.file.is_video ? compress_video(app, input, turn.file.probe, scratch, stop, settings, progress)
                              : compress_image(app, input, scratch, stop, settings);
}

// Copies or compresses one file into the work folder, then moves the result to its name.
// Nothing of a file that fails stays in the output folder. An encode that is not smaller
// than its input is thrown away and the input copied instead.
Outcome process(const AppHandle& app, const RunOutput& output, std::size_t index, const CompressibleFile& queued,
                const std::atomic<bool>& stop, const CompressionSettings& settings, const ProgressSink& progress = {}) {
    if (queued.refusal) return fail(Error::invalid(*queued.refusal));
    auto turn = check_at_turn(app, queued);
    if (!turn) return fail(std::move(turn.error()));
    const CompressibleFile& file = turn->file;
    if (file.is_compressed)
        return copy_as_is(app, output, index, *turn, file.output_path, FileOutcome::copied, stop, settings.keep_location);
    if (!file.is_video && encode_gains_nothing(turn->input.get(), settings))
        return copy_as_is(app, output, index, *turn, original_beside(file), FileOutcome::copied, stop,
                          settings.keep_location);

    const auto ext = result_extension(file.is_video);
    const auto scratch = output.scratch_path(index, ext);
    auto outcome = encode(app, *turn, scratch, stop, settings, progress);
    if (!outcome) {
        output.discard(index, ext);
        return fail(std::move(outcome.error()));
    }
    keep_metadata(file, turn->input.get(), scratch);
    Processed done;
    done.input_size = length_of(turn->input.get(), file.size);
    if (auto size = output.scratch_size(index, ext)) done.result_size = *size;
    if (done.result_size && *done.result_size >= done.input_size) {
        // Worse than what came in: the original is the better result.
        output.discard(index, ext);
        return copy_as_is(app, output, index, *turn, original_beside(file), FileOutcome::kept_original, stop,
                          settings.keep_location);
    }
    auto placed = output.place(index, ext, file.output_path);
    if (!placed) {
        output.discard(index, ext);
        return fail(std::move(placed.error()));
    }
    done.placed = std::move(*placed);
    return done;
}

// "Replace originals": encodes one file into a work folder beside it, and lets the result
// take the original's place once it is smaller and checked. A file that would only be copied,
// or whose encode is not smaller, is left as it is: nothing is written for it.
Outcome process_in_place(const AppHandle& app, FolderOutputs& outputs, std::size_t index,
                         const CompressibleFile& queued, const std::atomic<bool>& stop,
                         const CompressionSettings& settings, const ProgressSink& progress = {}) {
    if (queued.refusal) return fail(Error::invalid(*queued.refusal));
    auto turn = check_at_turn(app, queued);
    if (!turn) return fail(std::move(turn.error()));
    const CompressibleFile& file = turn->file;
    struct stat as_read;
    if (fstat(turn->input.get(), &as_read) != 0) return fail(Error::io(errno));
    Processed left{FileOutcome::copied, {}, turn->size, {}};
    left.marked = file.marked;
    if (file.is_compressed || (!file.is_video && encode_gains_nothing(turn->input.get(), settings))) return left;

    auto output = outputs.beside(file.open_path());
    if (!output) return fail(std::move(output.error()));
    const RunOutput& work = **output;
    const auto ext = result_extension(file.is_video);
    const auto scratch = work.scratch_path(index, ext);
    auto outcome = encode(app, *turn, scratch, stop, settings, progress);
    if (!outcome) {
        work.discard(index, ext);
        return fail(std::move(outcome.error()));
    }
    keep_metadata(file, turn->input.get(), scratch);
    const auto input_size = length_of(turn->input.get(), file.size);
    auto size = work.scratch_size(index, ext);
    if (!size || *size >= input_size) {
        work.discard(index, ext);
        left.outcome = FileOutcome::kept_original;
        return left;
    }
    if (auto checked = check_result(app, scratch, file); !checked) {
        work.discard(index, ext);
        return fail(std::move(checked.error()));
    }
    auto replaced = replace_original(work, index, ext, file.open_path(), identity_of(as_read));
    if (!replaced) {
        work.discard(index, ext);
        return fail(std::move(replaced.error()));
    }
    return Processed{FileOutcome::compressed, std::move(replaced->placed), input_size, *size,
                     std::move(replaced->replaced), std::move(replaced->note)};
}

}  // namespace

double work_weight(const CompressibleFile& file, std::size_t photos_at_once) {
    const auto bytes = static_cast<double>(file.size);
    if (file.refusal) return 0.001;
    if (file.is_compressed) return 0.01 + bytes / 150e6;
    if (!file.is_video) return (0.15 + bytes / 10e6) / static_cast<double>(std::max<std::size_t>(photos_at_once, 1));
    // A video of unknown length counts as about 8 Mbit/s; of unknown size, as 1080p. An encode
    // takes about 0.7 s per second of 1080p, and its time grows with the pixels.
    double seconds = file.duration_seconds > 0 ? file.duration_seconds : bytes / 1e6;
    constexpr double kFullHd = 1920.0 * 1080.0;
    double megapixels = static_cast<double>(file.pixels > 0 ? file.pixels : static_cast<std::uint64_t>(kFullHd)) / 1e6;
    return 0.5 + 0.7 * megapixels * seconds;
}

namespace {

// The share of a run's work that is done: finished files by their weight, and the video
// being encoded by how far it is.
class WorkDone {
public:
    explicit WorkDone(std::vector<double> weights) : weights_(std::move(weights)) {
        for (double w : weights_) total_ += w;
    }
    void finished(std::size_t index) {
        std::lock_guard lock(m_);
        done_ += weights_[index];
    }
    // With `fraction` of file `index` under way.
    double share(std::optional<std::pair<std::size_t, double>> under_way = std::nullopt) const {
        std::lock_guard lock(m_);
        if (!(total_ > 0)) return 0;
        double done = done_;
        if (under_way) done += weights_[under_way->first] * std::clamp(under_way->second, 0.0, 1.0);
        return std::clamp(done / total_, 0.0, 1.0);
    }

private:
    std::vector<double> weights_;
    double total_ = 0;
    mutable std::mutex m_;
    double done_ = 0;
};

// "compression:file-progress" for one video: how far its encode is, at most 4 times a second.
class FileProgress {
public:
    FileProgress(const AppHandle& app, const WorkDone& work, std::size_t index, double duration)
        : app_(app), work_(work), index_(index), current_(index + 1), duration_(duration) {}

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
        (void)app_.emit("compression:file-progress",
                        nlohmann::ordered_json{{"current", current_},
                                               {"fraction", fraction},
                                               {"work_done", work_.share(std::pair{index_, fraction})}});
    }
    const AppHandle& app_;
    const WorkDone& work_;
    std::size_t index_;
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

Result<CompressionResults> start_compression(Engine& engine, const AppHandle& app,
                                             const std::optional<CompressionSettings>& given) {
    auto claim = engine.claim_run();
    if (!claim) return fail(claim.error());
    const QueuedRun& run = claim->run();
    const std::atomic<bool>& stop = claim->stop();
    if (given) *engine.settings().lock() = *given;
    // Decided once for the whole run: results either all go to the output folder or all
    // take their originals' places.
    const bool replacing = engine.settings().lock()->replace_originals;

    // A replacing run writes beside each original, never in the output folder.
    std::optional<RunOutput> output;
    FolderOutputs in_place;
    if (!replacing) {
        std::error_code ec;
        std::filesystem::create_directories(run.output_folder, ec);
        if (ec) return fail(Error::io(ec));
        log_line(LogStream::out, "Created Output folder: " + run.output_folder);
        auto opened = RunOutput::open(run.output_folder);
        if (!opened) return fail(std::move(opened.error()));
        output.emplace(std::move(*opened));
    }
    auto process_file = [&](std::size_t i, const CompressibleFile& file, const CompressionSettings& settings,
                            const ProgressSink& progress = {}) {
        return replacing ? process_in_place(app, in_place, i, file, stop, settings, progress)
                         : process(app, *output, i, file, stop, settings, progress);
    };

    const auto started = std::chrono::steady_clock::now();
    const auto total = run.files.size();
    std::vector<std::optional<Outcome>> outcomes(total);
    std::mutex outcomes_mutex;
    std::vector<double> weights;
    weights.reserve(total);
    for (const auto& file : run.files) weights.push_back(work_weight(file, engine.parallel_image_limit()));
    WorkDone work(std::move(weights));
    auto record = [&](std::size_t i, Outcome outcome) {
        if (!outcome && !outcome.error().is_stop())
            log_line(LogStream::err, "Failed to compress " + run.files[i].input_path + ": " + debug_form(outcome.error()));
        work.finished(i);
        std::lock_guard lock(outcomes_mutex);
        outcomes[i] = std::move(outcome);
    };

    std::optional<Error> lost_event;
    {
        Encodes encodes(engine.parallel_image_limit());
        for (std::size_t i = 0; i < total; ++i) {
            const auto& file = run.files[i];
            const bool alone = file.is_video && !file.is_compressed && !file.refusal;
            encodes.wait_for_room(alone);
            if (stop.load()) {
                log_line(LogStream::out, "---------------- COMPRESSION STOP LOOP --------------");
                break;
            }
            auto sent = app.emit("compression:progress",
                                 to_json(CompressionProgress{file.input_path, i + 1, total, work.share()}));
            if (!sent) {
                lost_event = sent.error();
                break;
            }
            log_line(LogStream::out, "Compressing  - " + file.input_path);
            // The settings as they are when the file starts.
            CompressionSettings settings = *engine.settings().lock();
            if (alone) {
                FileProgress reporter(app, work, i, file.duration_seconds);
                auto outcome = process_file(i, file, settings, reporter.sink());
                if (outcome) reporter.finished();
                record(i, std::move(outcome));
            } else {
                encodes.start([&, i, settings] {
                    // Copies, and the waits for photo workers, at the encoders' priority, below
                    // the window's: it stays smooth while every core is busy.
                    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), tool_nice());
                    record(i, process_file(i, file, settings));
                });
            }
        }
    }  // every encode has ended here
    // Workers live for a run: none waits on between runs.
    close_photo_workers();
    if (lost_event) return fail(*lost_event);

    CompressionResults results;
    results.compressed_folder = run.output_folder;
    std::vector<ReplacedOriginal> replaced;
    results.files.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        const auto& file = run.files[i];
        FileAccount account{file.input_path, std::nullopt, file.size, std::nullopt, FileOutcome::not_started, std::nullopt};
        if (!outcomes[i]) {
            results.files.push_back(std::move(account));
            continue;
        }
        const auto& outcome = *outcomes[i];
        if (!outcome) {
            if (outcome.error().is_stop()) {
                account.outcome = FileOutcome::stopped;
            } else {
                account.outcome = FileOutcome::failed;
                account.reason = plain_reason(outcome.error(), file.is_video);
                results.add_failure(file.input_path, outcome.error().text());
            }
            results.files.push_back(std::move(account));
            continue;
        }
        account.outcome = outcome->outcome;
        if (!outcome->placed.empty()) account.output = outcome->placed;
        account.note = outcome->note;
        if (outcome->replaced) {
            account.replaced = true;
            ++results.replaced_originals;
            if (outcome->result_size && *outcome->result_size < outcome->input_size)
                results.space_freed += outcome->input_size - *outcome->result_size;
            replaced.push_back(*outcome->replaced);
        }
        account.original_size = outcome->input_size;
        account.result_size = outcome->result_size;
        if (outcome->marked) account.reason = kAlreadyCompressedByParvula;
        if (outcome->outcome == FileOutcome::compressed) {
            ++(file.is_video ? results.compressed_videos : results.compressed_images);
            if (outcome->result_size) {
                results.original_size += file.size;
                results.compressed_size += *outcome->result_size;
            }
        } else {
            ++results.copied_files;
            results.copied_files_size += file.size;
        }
        results.files.push_back(std::move(account));
    }

    results.can_put_back = !replaced.empty();
    if (!replaced.empty()) engine.remember_replaced(std::move(replaced));
    engine.reset();
    results.time_taken = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
    return results;
}

}  // namespace parvula
