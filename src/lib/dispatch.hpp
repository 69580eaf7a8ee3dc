#pragma once
// The one handler of page commands: picks the command by name, decodes its arguments and
// runs its body on the worker pool.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/worker_pool.hpp"

namespace parvula {

// Answers one call exactly once, from any thread. `value_json` is JSON text: the success
// value, or the failure value (for the commands, a JSON string).
using Responder = std::function<void(bool ok, std::string value_json)>;

enum class Dispatch { handled, not_handled };

// `args_json` is the JSON text of the arguments object. When the result is not_handled
// the responder has not been called and the shell answers with its not-found text.
Dispatch dispatch(std::string_view name, std::string_view args_json, std::shared_ptr<const AppHandle> app,
                  Responder respond, WorkerPool& pool);

// The shell's text for a name that no command or service answers.
std::string command_not_found_text(std::string_view name);

}  // namespace parvula
