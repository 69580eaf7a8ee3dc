#pragma once
// What the desktop session learns of compression runs. While a run goes, the session is asked
// not to suspend or log out; when a run ends while the window is not focused, a notification
// says so with the counts, and clicking it brings the window back.
//
// Both go through the application where it can: gtk_application_inhibit with the GNOME
// session manager (without one, the desktop portal is asked directly: see desktop.cpp), and
// g_application_send_notification (the desktop's notification server), whose default action
// "app.show-window" is the click. Every failure is silent: without a bus, a session manager or
// a notification server the window works the same.
#include <string>

#include "app/config.hpp"
#include "shell/compat.hpp"

namespace parvula::shell {

class DesktopSession {
public:
    // Adds the "show-window" action to `app`.
    DesktopSession(const AppConfig& config, GtkApplication* app);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The window that notifications bring back, and whose focus decides whether one is sent;
    // null once it is gone.
    void set_window(GtkWindow* window) { window_ = window; }

    // Main thread only. A run starts; a stop is asked for; a run ends, with results (`ok`)
    // whose counts are `counts` (run_counts_text), or without.
    void run_started();
    void stop_requested();
    void run_ended(bool ok, std::string counts);

private:
    void inhibit();
    void uninhibit();
    void inhibit_through_portal();
    void bring_back();

    const AppConfig& config_;
    GtkApplication* app_;
    GDBusConnection* bus_;  // the application's session bus, or null
    bool session_manager_;  // the GNOME session manager was there at start, as GTK found it
    GSimpleAction* show_action_;
    GtkWindow* window_ = nullptr;

    int runs_ = 0;             // runs going on
    bool stop_asked_ = false;  // a stop was asked for during the current runs
    guint inhibit_cookie_ = 0;     // the session manager's, through GTK; 0 when none is held
    bool inhibit_wanted_ = false;  // while runs go on
    bool portal_pending_ = false;  // a portal request is on its way
    std::string portal_handle_;    // the portal's request object while it is held
};

}  // namespace parvula::shell
