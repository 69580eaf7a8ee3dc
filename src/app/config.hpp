#pragma once
// The application's compiled-in configuration: identity, the one window, and what the page
// may do. Made at start-up and read only by the shell.
#include <string>
#include <vector>

namespace parvula {

struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = "Parvula";
    int width = 1000, height = 700;        // initial inner size, logical pixels
    int min_width = 800, min_height = 500;  // small laptop screens, and 200 % scaling on 1080p
    bool resizable = true;
    bool accept_file_drops = true;
};

struct PermissionConfig {
    // File-system service: these folders and everything below them, plus what the user picks
    // or drops while the application runs. "$DOWNLOAD" stands for the user's Downloads folder.
    std::vector<std::string> fs_scope = {"$DOWNLOAD", "$DOWNLOAD/**"};
    // Opener and shell services: addresses with these prefixes only.
    std::vector<std::string> url_prefixes = {"mailto:", "tel:", "http://", "https://"};
};

struct AppConfig {
    std::string product_name = "Parvula";
    std::string version = "0.6.0";
    std::string description = "Compress all images and video in one-click";
    std::string identifier = "app.parvula.Parvula";  // also the desktop entry's and the icon's name
    WindowConfig window;
    PermissionConfig permissions;
};

}  // namespace parvula
