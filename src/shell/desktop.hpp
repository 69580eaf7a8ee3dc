#pragma once
// What the desktop session learns of compression runs. While a run goes, the session is asked
// not to suspend or log out; when a run ends while the window is not focused, a notification
// says so with the counts, and clicking it brings the window back.
//
// Everything goes over the session bus, asynchronously: the GNOME session manager's Inhibit
// (or, without one, the desktop portal's) and org.freedesktop.Notifications. Every failure is
// silent: without a bus, a session manager or a notification server the window works the same.
#include <cstdint>
#include <set>
#include <string>

#include "app/config.hpp"
#include "shell/compat.hpp"

namespace parvula::shell {

class DesktopSession {
public:
    // `bus` may be null (no session bus): then nothing is sent.
    DesktopSession(const AppConfig& config, GDBusConnection* bus);
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The window that notifications bring back, and whose focus decides whether one is sent;
    // null once it is gone.
    void set_window(GtkWindow* window) { window_ = window; }

    // Main thread only. A run starts; a stop is asked for; a run ends with the answer of
    // start_compression (`ok`, and its JSON text).
    void run_started();
    void stop_requested();
    void run_ended(bool ok, const std::string& answer_json);

private:
    enum class Holder { none, session_manager, portal };

    void inhibit();
    void uninhibit();
    void inhibit_through_portal();
    void release(Holder holder, std::uint32_t cookie, const std::string& handle);
    void notify(const std::string& summary, const std::string& body);
    void bring_back(const std::string& activation_token);
    static void on_notifications_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                        const char* signal, GVariant* parameters, gpointer self);

    const AppConfig& config_;
    GDBusConnection* bus_;
    GtkWindow* window_ = nullptr;

    int runs_ = 0;               // runs going on
    bool stop_asked_ = false;    // a stop was asked for during the current runs
    bool inhibit_wanted_ = false;   // while runs go on
    bool inhibit_pending_ = false;  // a request is on its way
    Holder holder_ = Holder::none;
    std::uint32_t cookie_ = 0;   // the session manager's
    std::string handle_;         // the portal's request object

    guint notifications_subscription_ = 0;
    std::set<std::uint32_t> notifications_;  // ours, still shown
    std::string activation_token_;           // handed over just before a click is told
};

}  // namespace parvula::shell
