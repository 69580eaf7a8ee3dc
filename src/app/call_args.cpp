/*
 * Reads the arguments of one call out of its JSON text, key by key, into the caller's variables.
 * The text is parsed at the first lookup and the result kept; the typed readers go through find,
 * then check the type and assign. The first refusal is stored in error_ and makes later lookups
 * return nothing, so a caller can read its keys in a row, and the order of those reads decides
 * which problem is reported. A refused read leaves its output as it was.
 */
#include "app/call_args.hpp"

#include "app/message_limits.hpp"

namespace parvula {

namespace {
constexpr const char* kNulInPath = "a path must not contain a NUL byte";
constexpr const char* kNotText = "invalid type: expected a string";
constexpr const char* kNotTexts = "invalid type: expected an array of strings";
}  // namespace

ArgReader::ArgReader(CallKind kind, std::string_view name, std::string_view args_json)
    : kind_(kind), name_(name), text_(args_json) {}

// Text over the limit, a raw NUL, malformed JSON and a non-object all end up as an empty object,
// so find can always search it. Only the limit error keeps its own message; the others surface as
// missing required keys.
const nlohmann::json& ArgReader::args() {
    if (args_) return *args_;
    refused_ = message_limit_error(text_);
    // No JSON text holds a raw NUL; the parser would take one as the end of its input.
    if (refused_ || text_.find('\0') != std::string_view::npos) return args_.emplace(nlohmann::json::object());
    // nlohmann keeps only the last of repeated keys, so note repeats inside "settings" while
    // parsing.
    std::vector<std::vector<std::string>> objects;
    std::string top_key;
    auto note_keys = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        // The stack holds the keys seen in each open object, so its size is the depth: in
        // {"settings":{"size":1,"size":2}} the inner keys arrive at size 2 under top_key settings,
        // and the second one is recorded.
        if (ev == E::object_start) objects.emplace_back();
        else if (ev == E::object_end && !objects.empty()) objects.pop_back();
        else if (ev == E::key && !objects.empty()) {
            auto k = parsed.get<std::string>();
            if (objects.size() == 1) top_key = k;
            else if (objects.size() == 2 && top_key == "settings" && !settings_repeat_) {
                for (const auto& seen : objects.back())
                    if (seen == k) settings_repeat_ = k;
            }
            objects.back().push_back(std::move(k));
        }
        return true;
    };
    auto parsed = nlohmann::json::parse(text_.begin(), text_.end(), note_keys, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) parsed = nlohmann::json::object();
    return args_.emplace(std::move(parsed));
}

void ArgReader::refuse(const char* key, std::string_view why) {
    if (!error_)
        error_ = "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(why);
}

// Returns nullptr for a refusal and for an absent optional key alike; callers just return. A JSON
// null counts as absent only when the key is optional; for a required one the caller judges it.
const nlohmann::json* ArgReader::find(const char* key, bool required) {
    if (error_) return nullptr;
    const auto& object = args();
    if (refused_) return refuse(key, *refused_), nullptr;
    auto it = object.find(key);
    const bool absent = it == object.end() || (!required && it->is_null());
    if (!absent) return &*it;
    if (required) {
        if (kind_ == CallKind::command) refuse(key, "command " + name_ + " missing required key " + key);
        else refuse(key, std::string("missing required key ") + key);
    }
    return nullptr;
}

void ArgReader::text(const char* key, std::string& out) {
    const auto* value = find(key, true);
    if (!value) return;
    if (value->is_null() && kind_ == CallKind::service) return refuse(key, std::string("missing required key ") + key);
    if (!value->is_string()) return refuse(key, kNotText);
    out = value->get<std::string>();
}

void ArgReader::text(const char* key, std::optional<std::string>& out) {
    const auto* value = find(key, false);
    if (!value) return;
    if (!value->is_string()) return refuse(key, kNotText);
    out = value->get<std::string>();
}

void ArgReader::check_path(const char* key, const std::string& path) {
    if (path.find('\0') != std::string::npos) refuse(key, kNulInPath);
}

void ArgReader::path(const char* key, std::string& out) {
    std::string read;
    text(key, read);
    // A failed text leaves read empty, which passes check_path, so the one test of error_ covers
    // both steps.
    if (check_path(key, read); !error_) out = std::move(read);
}

void ArgReader::path(const char* key, std::optional<std::string>& out) {
    std::optional<std::string> read;
    text(key, read);
    if (read && (check_path(key, *read), !error_)) out = std::move(read);
}

void ArgReader::paths(const char* key, std::vector<std::string>& out) {
    const auto* value = find(key, true);
    if (!value) return;
    if (!value->is_array()) return refuse(key, kNotTexts);
    // Collected apart so that out changes only once the whole list has passed. For a NUL path
    // followed by a number, a command reports the NUL and a service the number.
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& e : *value) {
        if (!e.is_string()) return refuse(key, kNotTexts);
        list.push_back(e.get<std::string>());
        // A command refuses the first bad element; a service checks every type first.
        if (kind_ == CallKind::command && (check_path(key, list.back()), error_)) return;
    }
    for (const auto& p : list)
        if (check_path(key, p); error_) return;
    out = std::move(list);
}

void ArgReader::flag(const char* key, bool& out) {
    const auto* value = find(key, false);
    if (!value) return;
    if (!value->is_boolean()) return refuse(key, "invalid type: expected a boolean");
    out = value->get<bool>();
}

void ArgReader::settings(const char* key, std::optional<CompressionSettings>& out) {
    const auto* value = find(key, false);
    if (!value) return;
    CompressionSettings read;
    settings(key, read);
    if (!error_) out = std::move(read);
}

void ArgReader::settings(const char* key, CompressionSettings& out) {
    const auto* value = find(key, true);
    if (!value) return;
    // Must come before the conversion: the parsed value holds only the last of the repeated keys,
    // so settings_from_json could not notice them.
    if (settings_repeat_) return refuse(key, "duplicate field `" + *settings_repeat_ + "`");
    auto parsed = settings_from_json(*value);
    if (!parsed) return refuse(key, parsed.error().text());
    out = std::move(*parsed);
}

}  // namespace parvula
