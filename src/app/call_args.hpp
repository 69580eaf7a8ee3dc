#pragma once
// Reading the arguments object of one page call into the small struct that call takes. Every
// call's struct has a `from_args(ArgReader&, T&)` that reads its keys in order; the first bad
// key stops the reading, and its text is what the page receives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/types/records.hpp"

namespace parvula {

// Commands (the engine's) and services (the shell's) word two refusals differently:
// a missing key, and a null where a text is required.
enum class CallKind { command, service };

class ArgReader {
public:
    // `args_json` is the arguments object's text; anything but an object reads as {}. It is
    // parsed on the first read, so a call that takes no arguments never looks at it.
    ArgReader(CallKind kind, std::string_view name, std::string_view args_json);

    // Required keys. A command takes a null as a value of the wrong type, a service as a
    // missing key.
    void text(const char* key, std::string& out);
    void path(const char* key, std::string& out);
    void paths(const char* key, std::vector<std::string>& out);
    void settings(const char* key, CompressionSettings& out);
    // Optional keys: absent or null leaves `out` as it is.
    void text(const char* key, std::optional<std::string>& out);
    void path(const char* key, std::optional<std::string>& out);
    void flag(const char* key, bool& out);
    void settings(const char* key, std::optional<CompressionSettings>& out);

    bool failed() const { return error_.has_value(); }
    const std::string& error() const { return *error_; }

private:
    // The value under `key`, or null when the reading already failed or the key is absent.
    const nlohmann::json* find(const char* key, bool required);
    void refuse(const char* key, std::string_view why);
    void check_path(const char* key, const std::string& path);
    const nlohmann::json& args();

    CallKind kind_;
    std::string name_;
    std::string_view text_;
    std::optional<nlohmann::json> args_;
    std::optional<std::string> refused_;         // the text is over the message limits
    std::optional<std::string> settings_repeat_;  // a key given twice inside "settings"
    std::optional<std::string> error_;
};

// The struct of a call that reads no arguments.
struct NoArgs {};
inline void from_args(ArgReader&, NoArgs&) {}

}  // namespace parvula
