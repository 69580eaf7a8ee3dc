/*
 * Reads typed values out of the JSON arguments of one call. The constructor checks the limits and
 * parses once; a reader then looks up its key and returns the value, a default or, through bad,
 * nothing after refusing the call. A caller must stop at the first empty result, because the call
 * has been answered by then and another failed read would answer it again. The path readers add a
 * NUL check to the string readers.
 */
#include "shell/service_args.hpp"

#include "app/message_limits.hpp"

namespace parvula::shell::detail {

namespace {
constexpr const char* kNulInPath = "a path must not contain a NUL byte";
}

// A text over the limits is not refused here but by the first reader called, which has a key to
// name.
ServiceArgs::ServiceArgs(std::string name, std::string_view args_json, Responder& respond)
    : name_(std::move(name)), refused_(message_limit_error(args_json)), respond_(respond) {
    if (!refused_ && args_json.find('\0') == std::string_view::npos)
        args_ = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    // args_ is still null when parsing was skipped, and a discarded value when it failed. Both
    // become {}, so required keys report as missing and optional ones take their defaults.
    if (!args_.is_object()) args_ = nlohmann::json::object();
}

// The nullopt it returns converts to any reader's optional type, so a reader can refuse in a
// single return.
std::nullopt_t ServiceArgs::bad(const char* key, const std::string& why) {
    refuse(respond_, "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + why);
    return std::nullopt;
}

std::optional<std::string> ServiceArgs::string(const char* key) {
    if (refused_) return bad(key, *refused_);
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return bad(key, "missing required key " + std::string(key));
    if (!it->is_string()) return bad(key, "invalid type: expected a string");
    return it->get<std::string>();
}

std::optional<std::string> ServiceArgs::string_or(const char* key, std::string fallback) {
    if (refused_) return bad(key, *refused_);
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return fallback;
    if (!it->is_string()) return bad(key, "invalid type: expected a string");
    return it->get<std::string>();
}

std::optional<bool> ServiceArgs::flag(const char* key) {
    if (refused_) return bad(key, *refused_);
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return false;
    // Nothing is converted: 1 or "true" is refused.
    if (!it->is_boolean()) return bad(key, "invalid type: expected a boolean");
    return it->get<bool>();
}

std::optional<std::vector<std::string>> ServiceArgs::strings(const char* key) {
    if (refused_) return bad(key, *refused_);
    auto it = args_.find(key);
    // Unlike in string(), null does not count as missing here; it ends in the type refusal below.
    if (it == args_.end()) return bad(key, "missing required key " + std::string(key));
    std::vector<std::string> out;
    if (it->is_array())
        for (const auto& e : *it) {
            if (!e.is_string()) break;
            out.push_back(e.get<std::string>());
        }
    // The loop stops at the first element that is not a string, which the sizes reveal: ["a", 1,
    // "b"] leaves 1 against 3. An empty array passes.
    if (!it->is_array() || out.size() != it->size()) return bad(key, "invalid type: expected an array of strings");
    return out;
}

// An empty `text` means the inner reader has already refused, so it passes through without a
// second answer.
std::optional<std::string> ServiceArgs::checked_path(const char* key, std::optional<std::string> text) {
    if (text && text->find('\0') != std::string::npos) return bad(key, kNulInPath);
    return text;
}

std::optional<std::string> ServiceArgs::path(const char* key) { return checked_path(key, string(key)); }

std::optional<std::string> ServiceArgs::path_or(const char* key, std::string fallback) {
    return checked_path(key, string_or(key, std::move(fallback)));
}

// One path with a NUL refuses the whole list.
std::optional<std::vector<std::string>> ServiceArgs::paths(const char* key) {
    auto list = strings(key);
    if (list)
        for (const auto& p : *list)
            if (p.find('\0') != std::string::npos) return bad(key, kNulInPath);
    return list;
}

}  // namespace parvula::shell::detail
