#pragma once
// What the program is asked to do by its command line:
//
//   parvula [FILE...]            open the window, with these photos and videos in the file list
//                                (a folder goes to the folder flow)
//   parvula --version | --help   print and leave
//
// Anything after "--" is a file, even when it begins with "-". Automation builds also take
// "--automation" (WebKitWebDriver drives the window).
#include <string>
#include <string_view>
#include <vector>

namespace parvula {

struct CommandLine {
    enum class Action { run, version, help, refuse };
    Action action = Action::run;
    bool automation = false;
    std::vector<std::string> files;  // absolute, in the order given
    std::string error;               // for refuse: what was wrong, one line
};

// `args` without the program's name. Relative files are made absolute against `cwd`.
CommandLine parse_command_line(const std::vector<std::string_view>& args, std::string_view cwd,
                               bool automation_build);

// "Parvula 0.6.0"
std::string version_text(std::string_view product, std::string_view version);
// The usage text of --help, ending in a newline.
std::string help_text(std::string_view program, bool automation_build);
// The two lines told on standard error for a refused command line.
std::string refusal_text(std::string_view program, const std::string& error);

// Exit statuses: a wrong command line ends with 2.
inline constexpr int kExitUsage = 2;

}  // namespace parvula
