#pragma once
// The engine's commands as the page calls them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/registry.hpp"
#include "app/settings_store.hpp"
#include "engine/app_handle.hpp"
#include "engine/engine.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// The arguments of each command that takes any.
struct FolderArgs {
    std::string folder_path;
};
struct SetupFilesArgs {
    std::string out_folder_path;
    std::vector<std::string> file_paths;
    CompressionSettings settings;
};
struct StartArgs {
    std::optional<CompressionSettings> settings;
};
struct SaveSettingsArgs {
    CompressionSettings settings;
    std::optional<std::string> out_folder_path;  // absent: the output folder saved before stays
};
struct CollectFilesArgs {
    std::vector<std::string> paths;
};
void from_args(ArgReader& in, FolderArgs& out);
void from_args(ArgReader& in, StartArgs& out);
void from_args(ArgReader& in, SetupFilesArgs& out);
void from_args(ArgReader& in, SaveSettingsArgs& out);
void from_args(ArgReader& in, CollectFilesArgs& out);

// Who is told of compression runs (the desktop session): `started` when start_compression is
// called, on the thread that delivers calls; `ended` once, with the run's results or why it
// failed, on the worker thread, before the answer goes to the page.
struct RunWatch {
    std::function<void()> started;
    std::function<void(const Result<CompressionResults>& outcome)> ended;
};

// Adds the commands. Their bodies run on the engine's worker pool, and they send their
// events through `app`. Settings given to save_settings, and those of a file run set up
// successfully, are remembered in `saved`, in the order the calls came; get_saved_settings
// answers from it. Without a store nothing is remembered and it answers null.
void register_commands(CallRegistry& calls, Engine& engine, std::shared_ptr<const AppHandle> app,
                       std::shared_ptr<const SettingsStore> saved = nullptr, RunWatch watch = {});

}  // namespace parvula
