#pragma once
// The shell's own services for the page, called through the same invoke as the commands:
// dialog.*, fs.*, path.*, opener.*, shell.*, window.*, and event.* (listener bookkeeping of
// the page script). Each checks its limits here, in the shell.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/config.hpp"
#include "app/dispatch.hpp"
#include "shell/compat.hpp"
#include "shell/scope.hpp"

namespace parvula::shell {

class Bridge;

struct ServiceContext {
    const AppConfig& config;
    Bridge& bridge;
    FsScope& scope;
    std::filesystem::path downloads;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Answers `name` if it belongs to a service (answering "not allowed: NAME" for operations the
// page may not use) and returns true; false when no service owns the name.
bool handle_service(ServiceContext& ctx, const std::string& name, const std::string& args_json, Responder respond);

// The user's Downloads folder: XDG's, else ~/Downloads.
std::filesystem::path downloads_folder();

}  // namespace parvula::shell
