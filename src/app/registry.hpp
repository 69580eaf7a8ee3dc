#pragma once
// Every call the page can make, by name: the engine's commands and the shell's services, each
// with the struct its arguments are read into and the function that answers it. Start at
// `register_commands` (app/command_table.cpp) and `shell::register_services` (shell/services.cpp),
// the two tables; `names()` lists them all.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/call_args.hpp"

namespace parvula {

// Answers one call exactly once, from any thread. `value_json` is JSON text: the success
// value, or the failure value (for commands and services, a JSON string).
using Responder = std::function<void(bool ok, std::string value_json)>;

// A failure answer holding `text`.
inline void refuse(Responder& respond, std::string_view text) {
    respond(false, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

class CallRegistry {
public:
    // Called with the call's reader; reads nothing itself when its arguments are bad.
    using Handler = std::function<void(ArgReader& args, Responder respond)>;

    // `fn(Args, Responder)` answers `name`, after its arguments were read into `Args` through
    // `from_args`; a bad argument is answered with the reader's text and `fn` is not called.
    template <class Args, class Fn>
    void add(CallKind kind, std::string name, Fn fn) {
        add_handler(kind, std::move(name), [fn = std::move(fn)](ArgReader& reader, Responder respond) {
            Args args{};
            from_args(reader, args);
            if (reader.failed()) return refuse(respond, reader.error());
            fn(std::move(args), std::move(respond));
        });
    }
    void add_handler(CallKind kind, std::string name, Handler handler);

    // Every other name beginning with `prefix` is answered "not allowed: NAME".
    void refuse_others(std::string prefix);

    // Answers the call and returns true; false (and `respond` not called) when no entry and
    // no refused prefix has the name.
    bool call(std::string_view name, std::string_view args_json, Responder respond) const;

    std::vector<std::string> names() const;

private:
    struct Entry {
        CallKind kind;
        Handler handler;
    };
    std::map<std::string, Entry, std::less<>> entries_;
    std::vector<std::string> refused_prefixes_;
};

// The shell's text for a name that no command or service answers.
std::string command_not_found_text(std::string_view name);

}  // namespace parvula
