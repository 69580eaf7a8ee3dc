#pragma once
// The main window: a GtkWindow holding the web view that shows the page, with its close
// guard and the guard that keeps the view on the page's own scheme.
#include "app/config.hpp"
#include "shell/bridge.hpp"
#include "shell/compat.hpp"

namespace parvula::shell {

struct ServiceContext;

class MainWindow {
public:
    // `controlled_by_automation` must be known here: WebKit fixes it when the view is built.
    MainWindow(const AppConfig& config, WebKitWebContext* context, WebKitUserContentManager* manager, Bridge& bridge,
               ServiceContext& services, bool controlled_by_automation);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    // Shows the window and loads the page. Ends the main loop when the window is destroyed.
    void show_and_load();

private:
    static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    const AppConfig& config_;
    Bridge& bridge_;
    ServiceContext& services_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace parvula::shell
