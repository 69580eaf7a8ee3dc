#pragma once
// Threads for blocking jobs, created on demand and kept a while for reuse. Jobs are never
// waited for at exit.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace parvula {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads = 64);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `job` on a worker thread. If it throws, `on_failure` receives the pool's text
    // for the failed job on that same thread.
    void submit(std::function<void()> job, std::function<void(std::string)> on_failure);

    // Threads waiting for a job.
    std::size_t idle_threads() const;

    // Text the pool gives a job that ended by an exception.
    static std::string failed_job_text(const std::exception_ptr& e);

    struct Shared;  // queue and thread counts, shared with the detached workers

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace parvula
