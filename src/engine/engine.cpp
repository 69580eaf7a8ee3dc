/*
 * Carries the next run from preparation to claim and routes each stop request to the work it
 * belongs to. A scan or file-list setup takes a number, and its queue is stored with a fresh stop
 * token if that number is still the newest. Claiming a run copies the queue and publishes its
 * token as the active one until the claim is destroyed. control_ is held across each of these
 * steps with queue_ or settings_ locked inside it, so taking them in the reverse order could
 * deadlock.
 */
#include "engine/engine.hpp"

#include <algorithm>

#include "engine/os/process.hpp"

namespace parvula {

void Engine::reset() {
    {
        auto state = queue_.lock();
        state->reset();
    }
    CompressionSettings defaults;
    auto settings = settings_.lock();
    *settings = std::move(defaults);
}

Preparation Engine::begin_preparation() {
    std::lock_guard lock(control_);
    return ++newest_preparation_;
}

bool Engine::store_prepared_queue(Preparation preparation, std::string output_folder,
                                  std::vector<CompressibleFile> files, const CompressionSettings* settings) {
    std::lock_guard lock(control_);
    // With preparations 4 and 5 begun, 4 returns false here before settings or queue are touched,
    // even if 5 has not finished.
    if (preparation != newest_preparation_) return false;
    if (settings) *settings_.lock() = *settings;
    auto state = queue_.lock();
    *state = QueuedRun{std::move(output_folder), std::move(files), new_stop_token()};
    return true;
}

ScanTicket Engine::begin_scan() {
    std::lock_guard lock(control_);
    newest_scan_stop_ = new_stop_token();
    return {++newest_preparation_, newest_scan_stop_};
}

void Engine::request_scan_stop() {
    std::lock_guard lock(control_);
    if (newest_scan_stop_) newest_scan_stop_->store(true);
}

void Engine::request_compression_stop() {
    std::lock_guard lock(control_);
    if (active_run_stop_) {
        active_run_stop_->store(true);
        return;
    }
    try {
        auto state = queue_.lock();
        if (state->has_value()) (*state)->stop->store(true);
    } catch (const LockBroken&) {
        // No queue can be run from a broken lock either: nothing to stop.
    }
}

Result<RunClaim> Engine::claim_run() {
    std::lock_guard lock(control_);
    if (active_run_stop_) return fail(Error::invalid(kRunAlreadyGoing));
    QueuedRun copy;
    {
        auto state = queue_.lock();
        if (!state->has_value()) return fail(Error::invalid("No files selected for compression"));
        copy = **state;
    }
    // The copy shares the queue's token, so a stop raised before the claim is already set when the
    // run looks at it.
    active_run_stop_ = copy.stop;
    take_replaced();
    return RunClaim(*this, std::move(copy));
}

RunClaim::~RunClaim() {
    // A moved-from claim has a null engine and must not free the slot its successor still holds.
    if (!engine_) return;
    std::lock_guard lock(engine_->control_);
    engine_->active_run_stop_.reset();
}

void Engine::remember_replaced(std::vector<ReplacedOriginal> replaced) {
    std::lock_guard lock(replaced_mutex_);
    replaced_ = std::move(replaced);
}

std::vector<ReplacedOriginal> Engine::take_replaced() {
    std::lock_guard lock(replaced_mutex_);
    return std::exchange(replaced_, {});
}

bool Engine::can_put_back() {
    std::lock_guard lock(replaced_mutex_);
    return !replaced_.empty();
}

std::size_t Engine::parallel_image_limit() const {
    if (auto set = image_limit_.load(); set > 0) return set;
    return std::clamp<std::size_t>(usable_cores(), 1, 8);
}

}  // namespace parvula
