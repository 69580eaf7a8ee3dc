#pragma once
// Run-wide state shared by the commands: the queue and settings of the next run, and the
// two stop flags.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "types/records.hpp"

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

struct QueuedRun {
    std::string output_folder;
    std::vector<CompressibleFile> files;
};

// Created on first use, once per process.
GuardedValue<std::optional<QueuedRun>>& COMPRESSION_STATE();
GuardedValue<CompressionSettings>& COMPRESSION_SETTINGS();

extern std::atomic<bool> STOP_FOLDER_SCAN;
extern std::atomic<bool> STOP_COMPRESSION;

// Empties the queue, then restores the default settings, each under its own lock.
void cleanup_compression_state();

}  // namespace parvula
