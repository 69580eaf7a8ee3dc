#pragma once
// Shared by the service implementations: the arguments each call reads, answers and refusals,
// and the functions the table in services.cpp names.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/registry.hpp"
#include "shell/dialog_options.hpp"
#include "shell/services.hpp"

namespace parvula::shell::detail {

inline void answer(Responder& respond, const nlohmann::json& value) {
    respond(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
inline std::string not_allowed(std::string_view name) { return "not allowed: " + std::string(name); }
inline std::string not_allowed(std::string_view name, std::string_view target) {
    return "not allowed: " + std::string(name) + " on " + std::string(target);
}

// The arguments of the services that take any.
struct OpenDialogArgs {
    bool directory = false, multiple = false;
    std::optional<std::string> default_path, title;
};
struct PathArgs {
    std::string path;
};
struct MkdirArgs {
    std::string path;
    bool recursive = false;
};
struct UrlArgs {
    std::string url;
};
struct PartsArgs {
    std::vector<std::string> parts;
};
struct EventArgs {
    std::string event;
};
void from_args(ArgReader& in, OpenDialogArgs& out);
void from_args(ArgReader& in, PathArgs& out);
void from_args(ArgReader& in, MkdirArgs& out);
void from_args(ArgReader& in, UrlArgs& out);
void from_args(ArgReader& in, PartsArgs& out);
void from_args(ArgReader& in, EventArgs& out);

// One service call: the context, the name called, its arguments, and the answer.
template <class Args>
using ServiceFn = void (*)(ServiceContext&, const std::string& name, Args args, Responder& respond);

// dialog_service.cpp
void open_dialog(ServiceContext&, const std::string&, OpenDialogArgs, Responder&);
void confirm_dialog(ServiceContext&, const std::string&, MessageArgs, Responder&);
void ask_dialog(ServiceContext&, const std::string&, MessageArgs, Responder&);
void message_dialog(ServiceContext&, const std::string&, MessageArgs, Responder&);
// fs_service.cpp
void fs_exists(ServiceContext&, const std::string&, PathArgs, Responder&);
void fs_metadata(ServiceContext&, const std::string&, PathArgs, Responder&);
void fs_mkdir(ServiceContext&, const std::string&, MkdirArgs, Responder&);
// opener_service.cpp
void open_url(ServiceContext&, const std::string&, UrlArgs, Responder&);
void reveal(ServiceContext&, const std::string&, PathArgs, Responder&);
// window_service.cpp: every window.* name the page may use, with its answer; each runs
// through window_operation, which refuses once the window is gone.
using WindowOperation = void (*)(ServiceContext&, GtkWindow*, Responder&);
extern const std::vector<std::pair<std::string_view, WindowOperation>> kWindowOperations;
void window_operation(ServiceContext& ctx, WindowOperation operation, Responder& respond);

}  // namespace parvula::shell::detail
