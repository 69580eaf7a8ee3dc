/*
 * Turns the argument list into one action plus a list of absolute file paths, and words the
 * version, help and refusal texts. Arguments are read left to right: the action starts as run, may
 * turn once into version or help, and an unknown option ends the reading as a refusal. Nothing
 * here prints or touches the disk; the caller acts on the returned values.
 */
#include "app/command_line.hpp"

#include <filesystem>

namespace parvula {

CommandLine parse_command_line(const std::vector<std::string_view>& args, std::string_view cwd,
                               bool automation_build) {
    CommandLine out;
    bool only_files = false;
    // Works on the text alone: with cwd "/home/a", "../b.jpg" becomes "/home/b.jpg". Symbolic
    // links are not resolved and the file need not exist.
    auto add_file = [&](std::string_view arg) {
        std::filesystem::path p(arg);
        if (p.is_relative()) p = std::filesystem::path(cwd) / p;
        out.files.push_back(p.lexically_normal().string());
    };
    for (auto arg : args) {
        // Tested first, so after "--" even "--help" or a second "--" is a file. A lone "-" counts
        // as a file name too.
        if (only_files || arg == "-" || !arg.starts_with("-")) {
            add_file(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "--version" || arg == "-V") {
            // The first of --version and --help wins; the rest of the line is not read.
            if (out.action == CommandLine::Action::run) out.action = CommandLine::Action::version;
        } else if (arg == "--help" || arg == "-h") {
            if (out.action == CommandLine::Action::run) out.action = CommandLine::Action::help;
        } else if (arg == "--automation" && automation_build) {
            out.automation = true;
        } else {
            // Also reached by "--automation" when the build does not take it. Replaces a version
            // or help chosen earlier.
            out.action = CommandLine::Action::refuse;
            out.error = "unknown option '" + std::string(arg) + "'";
            out.files.clear();
            return out;
        }
    }
    // Keeps the rule that files come back with run alone.
    if (out.action != CommandLine::Action::run) out.files.clear();
    return out;
}

std::string version_text(std::string_view product, std::string_view version) {
    return std::string(product) + " " + std::string(version);
}

std::string help_text(std::string_view program, bool automation_build) {
    std::string text = "Usage: " + std::string(program) +
                       " [OPTION]... [--] [FILE]...\n"
                       "Compress photos and videos in bulk.\n"
                       "\n"
                       "Opens the window with the given photos and videos in its file list, or a given\n"
                       "folder ready to scan; when a window is already open, they go to it.\n"
                       "\n"
                       "  -h, --help       show this help and leave\n"
                       "  -V, --version    show the version and leave\n"
                       "  --               what follows is a file, even when it begins with '-'\n";
    if (automation_build) text += "  --automation     let WebKitWebDriver drive the window (test builds only)\n";
    return text;
}

std::string refusal_text(std::string_view program, const std::string& error) {
    return std::string(program) + ": " + error + "\nTry '" + std::string(program) + " --help' for more information.\n";
}

}  // namespace parvula
