#pragma once
// The shell's own services for the page, called through the same invoke as the commands:
// dialog.*, fs.*, path.*, opener.*, shell.*, window.*, and event.* (listener bookkeeping of
// the page script). Each checks its limits here, in the shell.
#include <filesystem>
#include <string>

#include "app/config.hpp"
#include "app/registry.hpp"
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

// Adds every service call, and refuses every other name under a service's prefix with
// "not allowed: NAME".
void register_services(CallRegistry& calls, ServiceContext& ctx);

// The user's Downloads folder: XDG's, else ~/Downloads.
std::filesystem::path downloads_folder();

}  // namespace parvula::shell
