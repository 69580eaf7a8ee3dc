#pragma once
// Driving the window by WebKitWebDriver (automation builds started with --automation): the
// context accepts an automation session, and every browsing context the session asks for is
// the main window's view, which is built controlled by automation.
#include "app/config.hpp"
#include "shell/compat.hpp"

namespace parvula::shell {

// `view` is looked up when the session asks for a browsing context; it may be set later.
void allow_automation(WebKitWebContext* context, const AppConfig& config, WebKitWebView** view);

}  // namespace parvula::shell
