#pragma once
// The application shell: window, web view, bridge, page services. The only part of the
// program that talks to GTK and WebKit; its header stays free of them.
#include <string>
#include <vector>

#include "app/config.hpp"
#include "engine/engine.hpp"
#include "engine/types/result.hpp"

namespace parvula::shell {

struct RunOptions {
    bool automation = false;  // let WebKitWebDriver drive the window
    // Photos, videos and folders to open (absolute paths): the page takes them with
    // window.openedFiles (a folder as it is, for the folder flow), or, when a window already
    // runs, they go to that one.
    std::vector<std::string> files;
};

// Opens the main window with the embedded page and runs the event loop until the window
// is gone, with the engine's commands and the shell's services answering the page. Fails when
// the window or web view cannot be created.
Result<void> run(const AppConfig& config, const RunOptions& options, Engine& engine);

}  // namespace parvula::shell
