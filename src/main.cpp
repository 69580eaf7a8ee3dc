// Start-up: cleans what a killed run left behind, opens the window and runs it until it closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.hpp"
#include "engine/paths/run_output.hpp"
#include "shell/shell.hpp"

namespace {

parvula::shell::RunOptions read_options([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    parvula::shell::RunOptions options;
#ifdef PARVULA_AUTOMATION
    // Only automation builds read their arguments.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
#endif
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace parvula;
    const AppConfig config;
    // Work folders of a run that never finished, left by an application that was killed.
    clean_unfinished_work();
    // Never destroyed: jobs may outlive the window, and the process ends without waiting.
    auto* engine = new Engine();
    auto ran = shell::run(config, read_options(argc, argv), *engine);
    if (!ran) {
        std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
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
