#pragma once
// Handing work to the main thread from any thread. GLib only (no GTK), so it is tested alone.
#include <glib.h>

#include <functional>

namespace parvula::shell {

// Runs `fn` on the thread that iterates the default main context (the main thread), later,
// never on the calling thread: once the main loop has ended, it never runs. Unlike
// g_main_context_invoke, which runs the function at once on a thread that finds the context
// free, as a worker does after the loop has ended, with the window being torn down.
void on_main_loop(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

}  // namespace parvula::shell
