#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "lib/config.hpp"
#include "shell/shell.hpp"
#include "utils/path/run_output.hpp"

namespace parvula {

AppConfig build_app_config() { return AppConfig{}; }

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::exit(101);
}

struct ConfigJob {
    std::optional<AppConfig> config;
    std::string error;
};

void* build_config_thread(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    try {
        job->config = build_app_config();
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown error";
    }
    return nullptr;
}

// The configuration is built on its own thread with a generous stack, as it may be large.
AppConfig config_on_big_stack() {
    pthread_attr_t attr;
    pthread_t thread;
    ConfigJob job;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigStack) != 0 ||
        pthread_create(&thread, &attr, build_config_thread, &job) != 0) {
        fatal("unable to create thread with 8MiB stack");
    }
    pthread_attr_destroy(&attr);
    pthread_setname_np(thread, "parvula-config");
    pthread_join(thread, nullptr);
    if (!job.config) {
        std::fprintf(stderr, "failed to create the generated configuration: %s\n", job.error.c_str());
        std::exit(101);
    }
    return std::move(*job.config);
}

}  // namespace

void run(int argc, char** argv) {
    shell::RunOptions options;
#ifdef PARVULA_AUTOMATION
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
#else
    (void)argc;
    (void)argv;
#endif
    AppConfig config = config_on_big_stack();
    // Work folders of a run that never finished, left by an application that was killed.
    clean_unfinished_work();
    auto ran = shell::run(config, options);
    if (!ran) {
        std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
        std::exit(101);
    }
    // The window is gone: leave now. Jobs still running on worker threads are not waited
    // for, and must not see the run-wide state destroyed under them by static destructors.
    // Their tools end with them; their unfinished results go now.
    discard_unfinished_work();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace parvula
