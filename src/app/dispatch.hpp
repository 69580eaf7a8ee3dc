#pragma once
// The one handler of page commands: picks the command by name, decodes its arguments and
// runs its body on the worker pool.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_handle.hpp"
#include "engine/worker_pool.hpp"
#include "engine/types/records.hpp"

namespace parvula {

// Answers one call exactly once, from any thread. `value_json` is JSON text: the success
// value, or the failure value (for the commands, a JSON string).
using Responder = std::function<void(bool ok, std::string value_json)>;

enum class Dispatch { handled, not_handled };

// `args_json` is the JSON text of the arguments object. When the result is not_handled
// the responder has not been called and the shell answers with its not-found text.
Dispatch dispatch(std::string_view name, std::string_view args_json, std::shared_ptr<const AppHandle> app,
                  Responder respond, WorkerPool& pool);

// The arguments of one command call, as `dispatch` decodes them before running anything:
// the keys the command takes, the rest left empty.
struct CommandArgs {
    std::string folder_path;
    std::string out_folder_path;
    std::vector<std::string> file_paths;
    CompressionSettings settings;
};

// Decodes a command's arguments exactly as `dispatch` does, without running the command:
// fails with the argument error text (or the not-found text for a name no command has).
Result<CommandArgs> decode_command_args(std::string_view name, std::string_view args_json);

// The shell's text for a name that no command or service answers.
std::string command_not_found_text(std::string_view name);

}  // namespace parvula
