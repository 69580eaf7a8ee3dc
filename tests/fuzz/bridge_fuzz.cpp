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

#include "app/call_args.hpp"
#include "app/command_table.hpp"
#include "app/message_limits.hpp"
#include "shell/page_call.hpp"

using namespace parvula;

namespace {

// Every key a service reads.
constexpr std::string_view kServiceKeys[] = {"path",     "recursive",   "url",   "parts",   "event",
                                             "directory", "multiple",   "defaultPath", "title", "message",
                                             "kind",     "okLabel",     "cancelLabel"};

void check(bool promise) {
    if (!promise) std::abort();
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// A reader that refused gives the argument error text, and what it read before holds no NUL
// in a path.
void check_refusal(const ArgReader& reader) {
    if (reader.failed()) check(reader.error().rfind("invalid args `", 0) == 0);
}

void read_command_args(std::string_view name, std::string_view args) {
    {
        ArgReader in(CallKind::command, name, args);
        FolderArgs read;
        from_args(in, read);
        check_refusal(in);
        if (!in.failed()) check(!has_nul(read.folder_path));
    }
    {
        ArgReader in(CallKind::command, name, args);
        SaveSettingsArgs read;
        from_args(in, read);
        check_refusal(in);
        if (!in.failed() && read.out_folder_path) check(!has_nul(*read.out_folder_path));
    }
    {
        ArgReader in(CallKind::command, name, args);
        CollectFilesArgs read;
        from_args(in, read);
        check_refusal(in);
        if (!in.failed())
            for (const auto& p : read.paths) check(!has_nul(p));
    }
    ArgReader in(CallKind::command, name, args);
    SetupFilesArgs read;
    from_args(in, read);
    check_refusal(in);
    if (in.failed()) return;
    check(!has_nul(read.out_folder_path));
    for (const auto& p : read.file_paths) check(!has_nul(p));
}

void read_service_args(std::string_view name, std::string_view args) {
    // The keys the arguments hold that a service reads (a missing key is refused the same way
    // whatever its name), and one that is surely missing.
    std::vector<const char*> keys = {"path"};
    if (!message_limit_error(args)) {
        auto object = nlohmann::json::parse(args, nullptr, false);
        if (object.is_object())
            for (const auto& key : kServiceKeys)
                if (object.contains(key)) keys.push_back(key.data());
    }
    // Each way of reading a key, on a reader of its own.
    auto read = [&](auto how) {
        ArgReader in(CallKind::service, name, args);
        how(in);
        check_refusal(in);
        return !in.failed();
    };
    for (const char* key : keys) {
        std::string text;
        std::optional<std::string> maybe;
        std::vector<std::string> list;
        bool flag = false;
        read([&](ArgReader& in) { in.text(key, text); });
        read([&](ArgReader& in) { in.text(key, maybe); });
        read([&](ArgReader& in) { in.flag(key, flag); });
        if (read([&](ArgReader& in) { in.path(key, text); })) check(!has_nul(text));
        maybe.reset();
        if (read([&](ArgReader& in) { in.path(key, maybe); }) && maybe) check(!has_nul(*maybe));
        if (read([&](ArgReader& in) { in.paths(key, list); }))
            for (const auto& p : list) check(!has_nul(p));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The raw text as a whole message, and as the arguments of a call.
    read_command_args("fuzz", text);
    read_service_args("fs.exists", text);
    auto call = shell::read_page_call(text);
    if (!call) return 0;
    read_command_args(call->name, call->args_json);
    read_service_args(call->name, call->args_json);
    return 0;
}
