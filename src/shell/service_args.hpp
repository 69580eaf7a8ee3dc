#pragma once
// Reading the arguments of one service call. Plain C++ (no GTK), so that it is tested and
// fuzzed on its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"

namespace parvula::shell::detail {

inline std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline void answer(Responder& respond, const nlohmann::json& value) { respond(true, json_text(value)); }
inline void refuse(Responder& respond, std::string_view text) { respond(false, json_text(text)); }

// Reads the arguments of one service call; the first bad key is answered as a failure through
// `respond`, and the reader returns nothing.
class ServiceArgs {
public:
    // `args_json` is the arguments object's text; anything but an object reads as {}.
    ServiceArgs(std::string name, std::string_view args_json, Responder& respond);

    std::optional<std::string> string(const char* key);
    // Optional keys: absent or null gives the default.
    std::optional<std::string> string_or(const char* key, std::string fallback);
    std::optional<bool> flag(const char* key);
    std::optional<std::vector<std::string>> strings(const char* key);
    // Paths are strings without NUL bytes, which the system would take as their end.
    std::optional<std::string> path(const char* key);
    std::optional<std::string> path_or(const char* key, std::string fallback);
    std::optional<std::vector<std::string>> paths(const char* key);

private:
    std::nullopt_t bad(const char* key, const std::string& why);
    std::optional<std::string> checked_path(const char* key, std::optional<std::string> text);

    std::string name_;
    nlohmann::json args_;
    std::optional<std::string> refused_;  // the text is over the message limits
    Responder& respond_;
};

}  // namespace parvula::shell::detail
