/*
 * Holds the queue, settings and stop flags for the whole process; cleanup leaves the flags as they
 * are.
 */
#include "commands/state.hpp"

namespace parvula {

std::atomic<bool> STOP_FOLDER_SCAN{false};
std::atomic<bool> STOP_COMPRESSION{false};

GuardedValue<std::optional<QueuedRun>>& COMPRESSION_STATE() {
    static GuardedValue<std::optional<QueuedRun>> state;
    return state;
}

GuardedValue<CompressionSettings>& COMPRESSION_SETTINGS() {
    static GuardedValue<CompressionSettings> settings;
    return settings;
}

void cleanup_compression_state() {
    {
        // This scope frees the queue before the settings are locked; a broken lock throws
        // LockBroken here.
        auto state = COMPRESSION_STATE().lock();
        state->reset();
    }
    CompressionSettings defaults;
    auto settings = COMPRESSION_SETTINGS().lock();
    *settings = std::move(defaults);
}

}  // namespace parvula
