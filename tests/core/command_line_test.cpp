// What the program makes of its command line, in both kinds of build.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"

using namespace parvula;

namespace {

using Action = CommandLine::Action;

// One command line with the whole result expected of it. The last two members have defaults, so a
// row gives them only when automation is switched on or an error text is due.
struct Case {
    std::vector<std::string_view> args;
    bool automation_build;
    Action action;
    std::vector<std::string> files;
    bool automation = false;
    std::string error = {};
};

}  // namespace

TEST(CommandLine, ReadsFilesOptionsAndTheEndOfOptions) {
    // A request for help or the version leaves the file list empty even with names around it, as
    // in "a.jpg --version b.jpg". An unknown option refuses the whole line, even when a valid
    // "--version" came first.
    const Case cases[] = {
        {{}, false, Action::run, {}},
        {{"--version"}, false, Action::version, {}},
        {{"-V"}, true, Action::version, {}},
        {{"--help"}, false, Action::help, {}},
        {{"-h", "--version"}, false, Action::help, {}},
        {{"a.jpg", "--version", "b.jpg"}, false, Action::version, {}},
        {{"/photos/a.jpg", "clips/b.mp4", "../c.png", "./d e.webp"}, false, Action::run,
         {"/photos/a.jpg", "/home/u/clips/b.mp4", "/home/c.png", "/home/u/d e.webp"}},
        // After "--" nothing is an option, not even "--version" or another "--".
        {{"--", "-x.jpg", "--version", "--"}, false, Action::run,
         {"/home/u/-x.jpg", "/home/u/--version", "/home/u/--"}},
        {{"a.jpg", "--", "--help"}, false, Action::run, {"/home/u/a.jpg", "/home/u/--help"}},
        {{"-"}, false, Action::run, {"/home/u/-"}},
        // Automation is an option of automation builds only.
        {{"--automation", "a.jpg"}, true, Action::run, {"/home/u/a.jpg"}, true},
        {{"--automation"}, false, Action::refuse, {}, false, "unknown option '--automation'"},
        {{"--verbose", "a.jpg"}, true, Action::refuse, {}, false, "unknown option '--verbose'"},
        {{"a.jpg", "-x.jpg"}, false, Action::refuse, {}, false, "unknown option '-x.jpg'"},
        {{"--version", "--bogus"}, false, Action::refuse, {}, false, "unknown option '--bogus'"},
        {{"--Version"}, false, Action::refuse, {}, false, "unknown option '--Version'"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        // Relative names are resolved against the given folder and tidied: with "/home/u",
        // "../c.png" becomes "/home/c.png" and "./d e.webp" becomes "/home/u/d e.webp". None of
        // these files has to exist.
        auto line = parse_command_line(c.args, "/home/u", c.automation_build);
        // All four members are compared for every row, so a refused line must also come back with
        // no files and automation off.
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.files, c.files) << shown;
        EXPECT_EQ(line.automation, c.automation) << shown;
        EXPECT_EQ(line.error, c.error) << shown;
    }
}

TEST(CommandLine, TextsOfVersionHelpAndRefusal) {
    EXPECT_EQ(version_text("Parvula", "0.6.0"), "Parvula 0.6.0");
    const auto help = help_text("parvula", false);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // help begins with the usage line.
    EXPECT_EQ(help.rfind("Usage: parvula [OPTION]... [--] [FILE]...\n", 0), 0u) << help;
    for (const char* option : {"--help", "--version", "  --  "}) EXPECT_NE(help.find(option), std::string::npos) << option;
    // Help has to agree with the parser, which refuses "--automation" outside automation builds.
    EXPECT_EQ(help.find("--automation"), std::string::npos);
    EXPECT_NE(help_text("parvula", true).find("--automation"), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
    EXPECT_EQ(refusal_text("parvula", "unknown option '--x'"),
              "parvula: unknown option '--x'\nTry 'parvula --help' for more information.\n");
    EXPECT_EQ(kExitUsage, 2);
}
