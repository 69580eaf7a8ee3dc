// The commands the page may call, and what answers each. Events they send:
//   "folder-scan:progress"       scan_folder, one per regular file (engine/commands/scan_folder.cpp)
//   "compression:progress"       start_compression, when a file starts (engine/commands/compression_run.cpp)
//   "compression:file-progress"  start_compression, within a video's encode (the same file)
// put_originals_back restores what the last replacing run moved to the Trash
// (engine/commands/put_back.cpp).
// get_saved_settings answers what save_settings or the last successful setup_files_compression
// remembered (app/settings_store.hpp); get_video_encoders, which graphics card encodes videos
// (engine/compression/video_hardware.hpp).
#include "app/command_table.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "engine/commands/commands.hpp"
#include "engine/compression/video_hardware.hpp"
#include "engine/os/log.hpp"

namespace parvula {

void from_args(ArgReader& in, FolderArgs& out) { in.path("folderPath", out.folder_path); }

void from_args(ArgReader& in, SetupFilesArgs& out) {
    in.path("outFolderPath", out.out_folder_path);
    in.paths("filePaths", out.file_paths);
    in.settings("settings", out.settings);
}

void from_args(ArgReader& in, StartArgs& out) { in.settings("settings", out.settings); }

void from_args(ArgReader& in, SaveSettingsArgs& out) {
    in.settings("settings", out.settings);
    in.path("outFolderPath", out.out_folder_path);
}

void from_args(ArgReader& in, CollectFilesArgs& out) { in.paths("paths", out.paths); }

namespace {

// Saves run on the pool, where a later one could overtake an earlier: each takes its turn
// when it is asked for, and one that finds a later turn already saved leaves it as it is.
class SaveOrder {
public:
    std::uint64_t turn() { return ++asked_; }
    // Saves `settings` (with the output folder saved before, when none is given).
    Result<void> save(const SettingsStore& store, std::uint64_t turn, const CompressionSettings& settings,
                      const std::optional<std::string>& out_folder) {
        std::lock_guard lock(m_);
        if (turn < saved_) return {};
        saved_ = turn;
        SavedSettings saved{settings, out_folder};
        if (!out_folder)
            if (auto before = store.load().saved) saved.output_folder = before->output_folder;
        return store.save(saved);
    }

private:
    std::atomic<std::uint64_t> asked_ = 0;
    std::mutex m_;
    std::uint64_t saved_ = 0;
};

template <class T>
std::string success_json(const T& value) {
    if constexpr (std::is_same_v<T, std::uint64_t>) return std::to_string(value);
    else return to_json(value).dump();
}

// Runs `body` as one job on the pool; its Result becomes the answer.
template <class Body>
void run_job(WorkerPool& pool, Responder respond, Body body) {
    auto shared_respond = std::make_shared<Responder>(std::move(respond));
    pool.submit(
        [shared_respond, body = std::move(body)]() mutable {
            auto result = body();
            using R = decltype(result);
            if (!result) refuse(*shared_respond, result.error().text());
            else if constexpr (std::is_same_v<R, Result<void>>) (*shared_respond)(true, "null");
            else (*shared_respond)(true, success_json(result.value()));
        },
        [shared_respond](std::string failure) { refuse(*shared_respond, failure); });
}

}  // namespace

void register_commands(CallRegistry& calls, Engine& engine, std::shared_ptr<const AppHandle> app,
                       std::shared_ptr<const SettingsStore> saved, RunWatch watch) {
    constexpr auto command = CallKind::command;
    auto order = std::make_shared<SaveOrder>();

    calls.add<FolderArgs>(command, "get_folder_size", [&engine](FolderArgs a, Responder respond) {
        run_job(engine.pool(), std::move(respond), [folder = std::move(a.folder_path)] { return get_folder_size(folder); });
    });
    calls.add<FolderArgs>(command, "scan_folder", [&engine, app](FolderArgs a, Responder respond) {
        // The ticket is taken here, in the order requests arrive, so that a stop sent right
        // after this scan reaches it however late its job starts.
        run_job(engine.pool(), std::move(respond),
                [&engine, app, folder = std::move(a.folder_path), ticket = engine.begin_scan()] {
                    return scan_folder(engine, *app, folder, ticket);
                });
    });
    calls.add<NoArgs>(command, "stop_folder_scan", [&engine](NoArgs, Responder respond) {
        engine.request_scan_stop();
        respond(true, "null");
    });
    calls.add<SetupFilesArgs>(command, "setup_files_compression", [&engine, app, saved, order](SetupFilesArgs a,
                                                                                              Responder respond) {
        run_job(engine.pool(), std::move(respond),
                [&engine, app, saved, order, a = std::move(a), preparation = engine.begin_preparation(),
                 turn = order->turn()] {
                    auto result = setup_files_compression(engine, *app, a.out_folder_path, a.file_paths, a.settings,
                                                          preparation);
                    // The next start offers these again. Not being able to remember them is
                    // no reason to refuse the run.
                    if (result && saved) {
                        if (auto stored = order->save(*saved, turn, a.settings, a.out_folder_path); !stored)
                            log_line(LogStream::err, "cannot save the settings to " + saved->file().string() + ": " +
                                                         stored.error().text());
                    }
                    return result;
                });
    });
    calls.add<SaveSettingsArgs>(command, "save_settings", [&engine, saved, order](SaveSettingsArgs a,
                                                                                 Responder respond) {
        // Remembered as soon as they are chosen, not only when a run starts.
        run_job(engine.pool(), std::move(respond), [saved, order, a = std::move(a), turn = order->turn()] {
            return saved ? order->save(*saved, turn, a.settings, a.out_folder_path) : Result<void>();
        });
    });
    calls.add<CollectFilesArgs>(command, "collect_files", [&engine](CollectFilesArgs a, Responder respond) {
        run_job(engine.pool(), std::move(respond), [paths = std::move(a.paths)] { return collect_files(paths); });
    });
    calls.add<NoArgs>(command, "get_saved_settings", [&engine, saved](NoArgs, Responder respond) {
        // A small file, but still a disk read: not on the thread that delivers page calls.
        auto shared_respond = std::make_shared<Responder>(std::move(respond));
        engine.pool().submit(
            [shared_respond, saved] {
                (*shared_respond)(true, saved ? saved->answer().dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace)
                                              : "null");
            },
            [shared_respond](std::string failure) { refuse(*shared_respond, failure); });
    });
    calls.add<NoArgs>(command, "get_video_encoders", [&engine, app](NoArgs, Responder respond) {
        // The first answer runs FFmpeg (a test encode): not on the thread that delivers page calls.
        auto shared_respond = std::make_shared<Responder>(std::move(respond));
        engine.pool().submit(
            [shared_respond, app] {
                const auto hardware = detect_video_hardware(*app);
                nlohmann::ordered_json answer = {{"hardware", nullptr}};
                if (hardware != VideoHardware::none) answer["hardware"] = hardware_name(hardware);
                (*shared_respond)(true, answer.dump());
            },
            [shared_respond](std::string failure) { refuse(*shared_respond, failure); });
    });
    calls.add<StartArgs>(command, "start_compression", [&engine, app, watch](StartArgs a, Responder respond) {
        if (watch.started) watch.started();
        auto told = std::make_shared<std::atomic<bool>>(false);
        auto tell = [ended = watch.ended, told](const Result<CompressionResults>& outcome) {
            if (ended && !told->exchange(true)) ended(outcome);
        };
        // A job the pool gave up on ends without results: told as failed when its answer goes.
        Responder answer = [tell, respond = std::move(respond)](bool ok, std::string value_json) {
            tell(fail(Error::command("the run ended without results")));
            respond(ok, std::move(value_json));
        };
        run_job(engine.pool(), std::move(answer), [&engine, app, settings = std::move(a.settings), tell] {
            auto results = start_compression(engine, *app, settings);
            tell(results);
            return results;
        });
    });
    calls.add<NoArgs>(command, "put_originals_back", [&engine](NoArgs, Responder respond) {
        run_job(engine.pool(), std::move(respond), [&engine] { return put_originals_back(engine); });
    });
    calls.add<NoArgs>(command, "stop_compression", [&engine](NoArgs, Responder respond) {
        engine.request_compression_stop();
        respond(true, "null");
    });
}

}  // namespace parvula
