/*
 * Queues a function to run once on the default main context; a heap copy keeps it alive until the
 * source is destroyed.
 */
#include "shell/main_loop.hpp"

namespace parvula::shell {

void on_main_loop(std::function<void()> fn, int priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(
        source,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return static_cast<gboolean>(G_SOURCE_REMOVE);
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    // The context holds its own reference once attached, so ours can go.
    g_source_unref(source);
}

}  // namespace parvula::shell
