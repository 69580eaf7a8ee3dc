#pragma once
// Files dragged onto the window from other applications: reported to the page as
// "window:drag-enter" / "window:drag-leave" / "window:drag-drop" and never handed to WebKit,
// so a dropped file cannot replace the page. Dropped paths join the file-system scope.
#include "shell/bridge.hpp"
#include "shell/compat.hpp"
#include "shell/scope.hpp"

namespace parvula::shell {

// Lives as long as `view`.
void install_drop_handler(WebKitWebView* view, Bridge& bridge, FsScope& scope);

}  // namespace parvula::shell
