#pragma once
// The settings of the last file run, remembered between starts in one small JSON file:
// $XDG_CONFIG_HOME/parvula/settings.json (~/.config/parvula/settings.json by default).
//
//   {"quality": "great", "size": "reduced", "speed": "fast", "keep_location": false,
//    "output_folder": "/home/u/Downloads/Parvula"}
//
// Keys this program does not know are ignored when reading and kept when writing, so that a
// later version can add its own beside these.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/types/records.hpp"
#include "engine/types/result.hpp"

namespace parvula {

struct SavedSettings {
    CompressionSettings settings;
    std::optional<std::string> output_folder;

    bool operator==(const SavedSettings&) const = default;
};

// What reading the file gave: the settings, or nothing with why (empty when there simply is
// no file yet, which is not worth a line in the log).
struct LoadedSettings {
    std::optional<SavedSettings> saved;
    std::string why_not;
};

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The file under $XDG_CONFIG_HOME, or under ~/.config when that is unset, empty or not
    // absolute (as the XDG base directory rules say).
    static SettingsStore from_environment();

    const std::filesystem::path& file() const { return file_; }

    LoadedSettings load() const;

    // Writes atomically (a temporary file beside it, then a rename), creating the folder with
    // mode 0700 when missing. Keys of the file that are not ours stay as they were. Settings
    // with a value that load() would refuse are not written.
    Result<void> save(const SavedSettings& saved) const;

    // The answer of get_saved_settings: null, or {"quality", "size", "speed", "keep_location",
    // "replace_originals", "video_format", "use_hardware", "output_folder"},
    // with output_folder null when it is no longer a folder. Writes one line to standard error
    // when a file is there but cannot be used.
    nlohmann::ordered_json answer() const;

private:
    std::filesystem::path file_;
};

}  // namespace parvula
