#pragma once
// The engine object: the queue and settings of the next run, the stop requests of scans and
// runs, and the worker pool the commands run on.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/paths/replace_original.hpp"
#include "engine/types/records.hpp"
#include "engine/worker_pool.hpp"
#include "engine/types/result.hpp"

namespace parvula {

struct LockBroken : std::runtime_error {
    LockBroken() : std::runtime_error("a lock was broken by a job that failed while holding it") {}
};

// A mutex around a value that stays broken once a holder leaves by an exception: the
// value may be half-changed, so every later lock() throws LockBroken.
template <class T>
class GuardedValue {
public:
    explicit GuardedValue(T initial = {}) : value_(std::move(initial)) {}

    class Guard {
    public:
        Guard(GuardedValue& owner) : owner_(owner), lock_(owner.m_), exceptions_(std::uncaught_exceptions()) {
            if (owner_.broken_) throw LockBroken();
        }
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) owner_.broken_ = true;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        T& operator*() { return owner_.value_; }
        T* operator->() { return &owner_.value_; }

    private:
        GuardedValue& owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }
    bool is_broken() {
        std::lock_guard l(m_);
        return broken_;
    }

private:
    std::mutex m_;
    T value_;
    bool broken_ = false;
};

// One scan's or one run's stop request. Each scan and each queued run has its own, so a
// stop can only ever reach the work it was sent for.
using StopToken = std::shared_ptr<std::atomic<bool>>;
inline StopToken new_stop_token() { return std::make_shared<std::atomic<bool>>(false); }

struct QueuedRun {
    std::string output_folder;
    std::vector<CompressibleFile> files;
    // Raised by a stop that arrives before the run has taken this queue (the page may
    // confirm a stop while it waits to start): the run then ends before its first file.
    StopToken stop = new_stop_token();
};

using Preparation = std::uint64_t;

struct ScanTicket {
    Preparation preparation = 0;
    StopToken stop;
};

class Engine;

// The one run allowed at a time. Holds a copy of the queue and its stop; the run is over
// for its engine when this goes out of scope, however the run ended.
class RunClaim {
public:
    RunClaim(RunClaim&& other) noexcept
        : engine_(std::exchange(other.engine_, nullptr)), run_(std::move(other.run_)) {}
    RunClaim& operator=(RunClaim&&) = delete;
    ~RunClaim();

    QueuedRun& run() { return run_; }
    const std::atomic<bool>& stop() const { return *run_.stop; }

private:
    friend class Engine;
    RunClaim(Engine& engine, QueuedRun run) : engine_(&engine), run_(std::move(run)) {}
    Engine* engine_;
    QueuedRun run_;
};

// What the commands share: the queue and settings of the next run, the stop requests of
// scans and runs, how many photos a run encodes at once, and the threads that run the
// commands. The application makes one; each test makes its own.
class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    GuardedValue<std::optional<QueuedRun>>& queue() { return queue_; }
    GuardedValue<CompressionSettings>& settings() { return settings_; }
    WorkerPool& pool() { return pool_; }

    // Empties the queue, then restores the default settings, each under its own lock.
    void reset();

    // Preparations (scans and file-list setups) are numbered in the order they are asked
    // for. Only the newest may store its queue: an older one that ends later is discarded,
    // so a scan the user already left can never replace what the screen shows.
    Preparation begin_preparation();
    // Replaces the queue (and with it any stop raised for the old one), after the settings
    // when they are given, unless a newer preparation was begun since `preparation`.
    // Returns whether anything was stored.
    bool store_prepared_queue(Preparation preparation, std::string output_folder, std::vector<CompressibleFile> files,
                              const CompressionSettings* settings = nullptr);

    // Called when a scan is asked for, in the order the requests arrive: the stop that
    // follows belongs to this scan, however late its job starts.
    ScanTicket begin_scan();
    // Raises the stop of the newest scan asked for; a finished scan ignores it.
    void request_scan_stop();

    // Raises the stop of the run under way, or else of the stored queue's coming run. With
    // neither there is nothing to stop, and the request is dropped: it never reaches a run
    // prepared later.
    void request_compression_stop();

    // Fails with "No files selected for compression" when nothing is queued, or with
    // kRunAlreadyGoing when another run is still going.
    Result<RunClaim> claim_run();

    // The originals the last run moved to the Trash, for put_originals_back. A run that
    // starts forgets those of the one before.
    void remember_replaced(std::vector<ReplacedOriginal> replaced);
    // Hands them over, once: afterwards there is nothing to put back.
    std::vector<ReplacedOriginal> take_replaced();
    bool can_put_back();

    // How many photos a run encodes at once: the cores this process may use, at most 8,
    // unless set (0 goes back to that).
    std::size_t parallel_image_limit() const;
    void set_parallel_image_limit(std::size_t limit) { image_limit_ = limit; }

private:
    friend class RunClaim;

    GuardedValue<std::optional<QueuedRun>> queue_;
    GuardedValue<CompressionSettings> settings_;
    // Guards the fields below. Taken before queue_ and settings_ wherever both are needed.
    std::mutex control_;
    Preparation newest_preparation_ = 0;
    StopToken newest_scan_stop_;
    StopToken active_run_stop_;  // set while a run holds its claim
    std::atomic<std::size_t> image_limit_ = 0;
    std::mutex replaced_mutex_;
    std::vector<ReplacedOriginal> replaced_;
    WorkerPool pool_;
};

inline constexpr const char* kRunAlreadyGoing = "A compression is already running";

}  // namespace parvula
