/*
 * Answers a page call by name: finds the command, decodes its JSON arguments into plain values,
 * and runs the work as a job on the pool. The two stop requests are answered at once on the
 * calling thread, the others when their job ends. Bad arguments are answered before a job is made,
 * with the first bad key's text. What a job needs is moved or copied into it, so the name and
 * argument views have to live just until dispatch returns. decode_command_args does the decoding
 * alone, without running anything.
 */
#include "app/dispatch.hpp"

#include <optional>
#include <vector>

#include "engine/commands/commands.hpp"
#include "engine/commands/state.hpp"
#include "app/message_limits.hpp"

namespace parvula {

namespace {

enum class Command { get_folder_size, scan_folder, stop_folder_scan, stop_compression, start_compression, setup_files_compression };

// Selected by length first, then compared byte for byte.
std::optional<Command> command_named(std::string_view name) {
    // Lengths count bytes: 16 is shared by two names, the other cases hold one each. A new command
    // needs its name under the right length here, and dispatch's own length check widened if it
    // falls outside 11 to 23.
    switch (name.size()) {
        case 11:
            if (name == "scan_folder") return Command::scan_folder;
            break;
        case 15:
            if (name == "get_folder_size") return Command::get_folder_size;
            break;
        case 16:
            if (name == "stop_folder_scan") return Command::stop_folder_scan;
            if (name == "stop_compression") return Command::stop_compression;
            break;
        case 17:
            if (name == "start_compression") return Command::start_compression;
            break;
        case 23:
            if (name == "setup_files_compression") return Command::setup_files_compression;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Errors travel as a JSON string literal, with quotes and control characters escaped, so the page
// can parse a refusal just as it parses a result.
std::string json_string(std::string_view s) { return nlohmann::json(s).dump(); }

std::string arg_error(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// Decoding of the arguments object; the first bad key ends the call.
class Args {
public:
    // Reports nothing itself. Text that is malformed, holds a raw NUL or is not an object leaves
    // json_ as {}, so the trouble shows when a required key is asked for and found missing.
    Args(std::string_view command, std::string_view text) : command_(command) {
        // Checked before the parser runs, so text over the limits is not parsed at all.
        refused_ = message_limit_error(text);
        // No JSON text holds a raw NUL; the parser would take one as the end of its input.
        if (refused_ || text.find('\0') != std::string_view::npos) {
            json_ = nlohmann::json::object();
            return;
        }
        // nlohmann keeps only the last of repeated keys, so note repeats inside "settings"
        // while parsing.
        std::vector<std::vector<std::string>> objects;
        // `objects` has one entry per object still open, listing the keys seen in it, so its size
        // is the nesting depth; arrays add nothing to it. top_key is the latest key of the
        // outermost object.
        std::string top_key;
        auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
            using E = nlohmann::json::parse_event_t;
            if (ev == E::object_start) objects.emplace_back();
            else if (ev == E::object_end && !objects.empty()) objects.pop_back();
            else if (ev == E::key && !objects.empty()) {
                auto k = parsed.get<std::string>();
                // With {"settings":{"a":1,"a":2}}, the second "a" arrives with two objects open
                // and top_key "settings", finds itself in the list and is recorded. Objects nested
                // deeper are not compared, and the first repeat found is the one kept.
                if (objects.size() == 1) top_key = k;
                else if (objects.size() == 2 && top_key == "settings" && !settings_repeat_) {
                    for (const auto& seen : objects.back())
                        if (seen == k) settings_repeat_ = k;
                }
                objects.back().push_back(std::move(k));
            }
            // True keeps the value in the result; the callback watches the parse and filters
            // nothing.
            return true;
        };
        json_ = nlohmann::json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
        // With exceptions off, a syntax error comes back as a discarded value, which must be
        // replaced before the readers call find on it.
        if (json_.is_discarded() || !json_.is_object()) json_ = nlohmann::json::object();
    }

    // A path: a string without NUL bytes, which the system would take as its end.
    Result<std::string> path(std::string_view key) const {
        // Must come before the lookup: json_ is empty after a refusal, and the key would be
        // reported as missing instead of the text as over the limits.
        if (refused_) return fail(arg_error(key, command_, *refused_));
        auto it = json_.find(key);
        if (it == json_.end()) return fail(missing(key));
        if (!it->is_string()) return fail(arg_error(key, command_, "invalid type: expected a string"));
        auto text = it->get<std::string>();
        if (text.find('\0') != std::string::npos) return fail(arg_error(key, command_, kNulInPath));
        return text;
    }

    Result<std::vector<std::string>> paths(std::string_view key) const {
        if (refused_) return fail(arg_error(key, command_, *refused_));
        auto it = json_.find(key);
        if (it == json_.end()) return fail(missing(key));
        // Built once because both a non-array and a non-string element answer with it.
        auto bad = arg_error(key, command_, "invalid type: expected an array of strings");
        if (!it->is_array()) return fail(bad);
        std::vector<std::string> out;
        out.reserve(it->size());
        for (const auto& e : *it) {
            // One bad element fails the whole list. An empty array is accepted and gives an empty
            // list.
            if (!e.is_string()) return fail(bad);
            out.push_back(e.get<std::string>());
            if (out.back().find('\0') != std::string::npos) return fail(arg_error(key, command_, kNulInPath));
        }
        return out;
    }

    Result<CompressionSettings> settings(std::string_view key) const {
        if (refused_) return fail(arg_error(key, command_, *refused_));
        auto it = json_.find(key);
        if (it == json_.end()) return fail(missing(key));
        // Looked at before the conversion, since the parsed value holds just the last of the
        // repeated keys and would no longer show the repeat.
        if (settings_repeat_) return fail(arg_error(key, command_, "duplicate field `" + *settings_repeat_ + "`"));
        auto parsed = settings_from_json(*it);
        if (!parsed) return fail(arg_error(key, command_, parsed.error()));
        return parsed;
    }

private:
    // For scan_folder without its key the full text is "invalid args `folderPath` for command
    // `scan_folder`: command scan_folder missing required key folderPath".
    std::string missing(std::string_view key) const {
        return arg_error(key, command_, "command " + command_ + " missing required key " + std::string(key));
    }

    static constexpr const char* kNulInPath = "a path must not contain a NUL byte";

    std::string command_;
    nlohmann::json json_;
    std::optional<std::string> settings_repeat_;
    std::optional<std::string> refused_;  // the text is over the message limits
};

template <class T>
std::string success_json(const T& value) {
    // A 64-bit count is written as bare digits, which are valid JSON as they stand; other results
    // go through their to_json.
    if constexpr (std::is_same_v<T, std::uint64_t>) return std::to_string(value);
    else return to_json(value).dump();
}

// Runs `body` as one job; its Result becomes the answer.
template <class Body>
void run_job(WorkerPool& pool, Responder respond, Body body) {
    // Both callables below need the responder, and moving it into one would leave the other
    // without it, so they share ownership.
    auto shared_respond = std::make_shared<Responder>(std::move(respond));
    pool.submit(
        [shared_respond, body = std::move(body)]() mutable {
            // The type of this result picks the answer at compile time: Result<void> has no value
            // to convert and answers null.
            auto result = body();
            using R = decltype(result);
            if (!result) {
                (*shared_respond)(false, json_string(result.error()));
            } else if constexpr (std::is_same_v<R, Result<void>>) {
                (*shared_respond)(true, "null");
            } else {
                (*shared_respond)(true, success_json(result.value()));
            }
        },
        [shared_respond](std::string failure) { (*shared_respond)(false, json_string(failure)); });
}

// Reads the keys `command` takes, in the order the table of commands gives them.
Result<CommandArgs> decode(Command command, std::string_view name, std::string_view args_json) {
    CommandArgs out;
    // These leave `out` at its defaults, so even malformed arguments cannot make them fail.
    if (command == Command::stop_folder_scan || command == Command::stop_compression ||
        command == Command::start_compression)
        return out;  // the arguments object is not read
    Args args(name, args_json);
    if (command == Command::get_folder_size || command == Command::scan_folder) {
        auto folder = args.path("folderPath");
        if (!folder) return fail(std::move(folder.error()));
        out.folder_path = std::move(*folder);
        return out;
    }
    // Just setup_files_compression gets this far. A command added to the enum without its own
    // branch above would be read as if it took these three keys.
    auto folder = args.path("outFolderPath");
    if (!folder) return fail(std::move(folder.error()));
    out.out_folder_path = std::move(*folder);
    auto paths = args.paths("filePaths");
    if (!paths) return fail(std::move(paths.error()));
    out.file_paths = std::move(*paths);
    auto settings = args.settings("settings");
    if (!settings) return fail(std::move(settings.error()));
    out.settings = std::move(*settings);
    return out;
}

}  // namespace

// Unlike dispatch, an unknown name is an error here, worded by command_not_found_text.
Result<CommandArgs> decode_command_args(std::string_view name, std::string_view args_json) {
    auto command = command_named(name);
    if (!command) return fail(command_not_found_text(name));
    return decode(*command, name, args_json);
}

std::string command_not_found_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

Dispatch dispatch(std::string_view name, std::string_view args_json, std::shared_ptr<const AppHandle> app,
                  Responder respond, WorkerPool& pool) {
    // The shortest name, scan_folder, has 11 bytes and the longest, setup_files_compression, has
    // 23. On not_handled, respond has not been called.
    if (name.size() < 11 || name.size() > 23) return Dispatch::not_handled;
    auto command = command_named(name);
    if (!command) return Dispatch::not_handled;

    // Handled before decoding and without the pool: a queued stop could wait behind the very job
    // it is meant to end.
    switch (*command) {
        case Command::stop_folder_scan:
            request_scan_stop();
            respond(true, "null");
            return Dispatch::handled;
        case Command::stop_compression:
            request_compression_stop();
            respond(true, "null");
            return Dispatch::handled;
        default:
            break;
    }

    // Decoding happens on the calling thread, so a refusal goes out before dispatch returns and no
    // ticket is taken for a refused call.
    auto decoded = decode(*command, name, args_json);
    if (!decoded) return respond(false, json_string(decoded.error())), Dispatch::handled;
    auto& a = decoded.value();
    // Each job that sends events holds its own copy of the `app` pointer, which keeps the handle
    // alive until the job is done.
    switch (*command) {
        case Command::get_folder_size:
            run_job(pool, std::move(respond), [folder = std::move(a.folder_path)] { return get_folder_size(folder); });
            break;
        case Command::scan_folder:
            // The ticket is taken here, in the order requests arrive, so that a stop sent right
            // after this scan reaches it however late its job starts.
            run_job(pool, std::move(respond), [app, folder = std::move(a.folder_path), ticket = begin_scan()] {
                return scan_folder(*app, folder, ticket);
            });
            break;
        case Command::setup_files_compression:
            // begin_preparation runs while the lambda is being built, on the calling thread, so
            // preparations are numbered by arrival and not by when a worker picks them up.
            run_job(pool, std::move(respond),
                    [app, out = std::move(a.out_folder_path), paths = std::move(a.file_paths),
                     settings = std::move(a.settings), preparation = begin_preparation()] {
                        return setup_files_compression(*app, out, paths, settings, preparation);
                    });
            break;
        case Command::start_compression:
            run_job(pool, std::move(respond), [app] { return start_compression(*app); });
            break;
        default:
            break;
    }
    return Dispatch::handled;
}

}  // namespace parvula
