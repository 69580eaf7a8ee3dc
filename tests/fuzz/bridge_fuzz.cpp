// Fuzz target: whatever the page posts goes through the bridge's message reader, then through
// every command's and every service's argument reader. None may crash, hang or overflow, and
// what they hand on must keep their promises (paths without NUL, answers that are JSON).
//
//   build/sanitize/tests/fuzz/bridge_fuzz -runs=1000000 NEW_CORPUS tests/fuzz/corpus
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "app/message_limits.hpp"
#include "shell/page_call.hpp"
#include "shell/service_args.hpp"

using namespace parvula;

namespace {

constexpr const char* kCommands[] = {"get_folder_size",         "scan_folder",       "stop_folder_scan",
                                     "setup_files_compression", "start_compression", "stop_compression"};
// Every key a service reads.
constexpr std::string_view kServiceKeys[] = {"path",     "recursive",   "url",   "parts",   "event",
                                             "directory", "multiple",   "defaultPath", "title", "message",
                                             "kind",     "okLabel",     "cancelLabel"};

void check(bool promise) {
    if (!promise) std::abort();
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

void decode_commands(std::string_view name, std::string_view args) {
    if (auto own = decode_command_args(name, args); !own) check(!own.error().empty());
    for (const char* command : kCommands) {
        auto decoded = decode_command_args(command, args);
        if (!decoded) {
            check(decoded.error().rfind("invalid args `", 0) == 0);
            continue;
        }
        check(!has_nul(decoded->folder_path) && !has_nul(decoded->out_folder_path));
        for (const auto& p : decoded->file_paths) check(!has_nul(p));
    }
}

void read_service_args(const std::string& name, std::string_view args) {
    int refusals = 0;
    Responder respond = [&](bool ok, std::string json) {
        check(!ok);
        auto value = nlohmann::json::parse(json, nullptr, false);
        check(value.is_string());
        ++refusals;
    };
    shell::detail::ServiceArgs reader(name, args, respond);
    // A reader answers a refusal exactly when it returns nothing.
    auto read = [&](auto value) {
        int before = refusals;
        auto got = value();
        check(got.has_value() == (refusals == before));
        return got;
    };
    // The keys the arguments hold that a service reads (a missing key is refused the same way
    // whatever its name), and one that is surely missing.
    std::vector<const char*> keys = {"path"};
    if (!message_limit_error(args)) {
        auto object = nlohmann::json::parse(args, nullptr, false);
        if (object.is_object())
            for (const auto& key : kServiceKeys)
                if (object.contains(key)) keys.push_back(key.data());
    }
    for (const char* key : keys) {
        read([&] { return reader.string(key); });
        read([&] { return reader.string_or(key, "fallback"); });
        read([&] { return reader.flag(key); });
        read([&] { return reader.strings(key); });
        if (auto p = read([&] { return reader.path(key); })) check(!has_nul(*p));
        if (auto p = read([&] { return reader.path_or(key, ""); })) check(!has_nul(*p));
        if (auto ps = read([&] { return reader.paths(key); }))
            for (const auto& p : *ps) check(!has_nul(p));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The raw text as a whole message, and as the arguments of a call.
    decode_commands("fuzz", text);
    read_service_args("fs.exists", text);
    auto call = shell::read_page_call(text);
    if (!call) return 0;
    decode_commands(call->name, call->args_json);
    read_service_args(call->name, call->args_json);
    return 0;
}
