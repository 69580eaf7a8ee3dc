// Start-up: reads the command line, cleans what a killed run left behind, opens the window
// and runs it until it closes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/config.hpp"
#include "engine/os/process.hpp"
#include "engine/paths/unfinished_work.hpp"
#include "shell/shell.hpp"
#include "engine/os/log.hpp"

namespace {

#ifdef PARVULA_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif

std::string current_folder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string("/") : cwd.string();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace parvula;
    const AppConfig config;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : argc), argv + argc);
    const auto line = parse_command_line(args, current_folder(), kAutomationBuild);
    switch (line.action) {
        case CommandLine::Action::version:
            std::printf("%s\n", version_text(config.product_name, config.version).c_str());
            return 0;
        case CommandLine::Action::help:
            std::fputs(help_text("parvula", kAutomationBuild).c_str(), stdout);
            return 0;
        case CommandLine::Action::refuse:
            std::fputs(refusal_text("parvula", line.error).c_str(), stderr);
            return kExitUsage;
        case CommandLine::Action::run:
            break;
    }
#ifdef PARVULA_AUTOMATION
    // Benchmarks compare the window with its tools at the window's own priority.
    if (const char* nice = std::getenv("PARVULA_TOOL_NICE"); nice && *nice) set_tool_nice(std::atoi(nice));
#endif
    shell::RunOptions options;
    options.automation = line.automation;
    options.files = line.files;
    // Work folders of a run that never finished, left by an application that was killed.
    clean_unfinished_work();
    // Never destroyed: jobs may outlive the window, and the process ends without waiting.
    auto* engine = new Engine();
    auto ran = shell::run(config, options, *engine);
    if (!ran) {
        log_line(LogStream::err, "error while running the application: " + ran.error().text());
        std::exit(101);
    }
    // The window is gone: leave now. Jobs still running on worker threads are not waited
    // for, and must not see the engine destroyed under them by destructors. Their tools end
    // with them; their unfinished results go now.
    discard_unfinished_work();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
