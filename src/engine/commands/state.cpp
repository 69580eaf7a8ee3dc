/*
 * Holds the queue waiting to be compressed, the settings for it and the stop tokens. A scan or
 * setup takes a number, then hands in its queue under that number, and only the newest number may
 * store. RunClaim::take copies the queue for a run, and the claim's destructor lets the next run
 * in.
 */
#include "engine/commands/state.hpp"

namespace parvula {

namespace {

// Guards the fields below. Taken before COMPRESSION_STATE wherever both are needed.
std::mutex control_mutex;
Preparation newest_preparation = 0;
StopToken newest_scan_stop;
StopToken active_run_stop;  // set while a run holds its claim

}  // namespace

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
        auto state = COMPRESSION_STATE().lock();
        state->reset();
    }
    CompressionSettings defaults;
    auto settings = COMPRESSION_SETTINGS().lock();
    *settings = std::move(defaults);
}

Preparation begin_preparation() {
    std::lock_guard lock(control_mutex);
    return ++newest_preparation;
}

bool store_prepared_queue(Preparation preparation, std::string output_folder, std::vector<CompressibleFile> files,
                          const CompressionSettings* settings) {
    std::lock_guard lock(control_mutex);
    // With numbers 4 and then 5 given out, a store under 4 ends here and leaves both the settings
    // and the queue as they were.
    if (preparation != newest_preparation) return false;
    if (settings) *COMPRESSION_SETTINGS().lock() = *settings;
    auto state = COMPRESSION_STATE().lock();
    *state = QueuedRun{std::move(output_folder), std::move(files), new_stop_token()};
    return true;
}

ScanTicket begin_scan() {
    std::lock_guard lock(control_mutex);
    newest_scan_stop = new_stop_token();
    return {++newest_preparation, newest_scan_stop};
}

void request_scan_stop() {
    std::lock_guard lock(control_mutex);
    if (newest_scan_stop) newest_scan_stop->store(true);
}

void request_compression_stop() {
    std::lock_guard lock(control_mutex);
    // Without an active run the stop goes to the queued one, so a claim taken afterwards starts
    // with its token already set to stop.
    if (active_run_stop) {
        active_run_stop->store(true);
        return;
    }
    try {
        auto state = COMPRESSION_STATE().lock();
        if (state->has_value()) (*state)->stop->store(true);
    } catch (const LockBroken&) {
        // No queue can be run from a broken lock either: nothing to stop.
    }
}

Result<RunClaim> RunClaim::take() {
    std::lock_guard lock(control_mutex);
    if (active_run_stop) return fail(std::string(kRunAlreadyGoing));
    QueuedRun copy;
    {
        auto state = COMPRESSION_STATE().lock();
        if (!state->has_value()) return fail(std::string("No files selected for compression"));
        copy = **state;
    }
    // The token is shared with the claim and the stored queue; while it is held here, take refuses
    // a second run.
    active_run_stop = copy.stop;
    return RunClaim(std::move(copy));
}

RunClaim::~RunClaim() {
    // A claim that owns nothing must not clear the token of a run in progress.
    if (!owns_) return;
    std::lock_guard lock(control_mutex);
    active_run_stop.reset();
}

}  // namespace parvula
