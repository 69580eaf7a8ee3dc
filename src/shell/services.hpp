#pragma once
// The shell's own services for the page, called through the same invoke as the commands:
// dialog.*, fs.*, path.*, opener.*, shell.*, window.*, and event.* (listener bookkeeping of
// the page script). Each checks its limits here, in the shell.
#include <filesystem>
#include <string>
#include <vector>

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
    // Files and folders handed to the application (its command line, or a later start's) that
    // the page has not taken yet with window.openedFiles.
    std::vector<std::string> opened_files = {};
};

// The event that brings files handed to the application while the page listens for it.
inline constexpr const char* kOpenFilesEvent = "window:open-files";

// Files handed to the application, from its command line or from another start. Each becomes
// readable by fs.* as a dropped one would (a folder with everything below). While the page
// listens for "window:open-files" they go out at once as {"paths": [...]}; otherwise they wait
// for window.openedFiles.
void hand_over_files(ServiceContext& ctx, const std::vector<std::string>& paths);

// Adds every service call, and refuses every other name under a service's prefix with
// "not allowed: NAME".
void register_services(CallRegistry& calls, ServiceContext& ctx);

// The user's Downloads folder: XDG's, else ~/Downloads.
std::filesystem::path downloads_folder();

}  // namespace parvula::shell
