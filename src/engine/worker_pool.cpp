#include "engine/worker_pool.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

namespace parvula {

struct WorkerPool::Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t max_threads = 0;
    bool shutting_down = false;
};

namespace {
constexpr auto kIdleKeep = std::chrono::seconds(10);

void worker_loop(std::shared_ptr<WorkerPool::Shared> s);
}  // namespace

WorkerPool::WorkerPool(std::size_t max_threads) : shared_(std::make_shared<Shared>()) {
    shared_->max_threads = max_threads;
}

WorkerPool::~WorkerPool() {
    std::lock_guard l(shared_->m);
    shared_->shutting_down = true;
    shared_->cv.notify_all();
}

std::string WorkerPool::failed_job_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return std::string("background job failed: ") + ex.what();
    } catch (...) {
        return "background job failed: unknown error";
    }
}

std::size_t WorkerPool::idle_threads() const {
    std::lock_guard l(shared_->m);
    return shared_->idle;
}

void WorkerPool::submit(std::function<void()> job, std::function<void(std::string)> on_failure) {
    auto wrapped = [job = std::move(job), on_failure = std::move(on_failure)] {
        try {
            job();
        } catch (...) {
            on_failure(failed_job_text(std::current_exception()));
        }
    };
    std::unique_lock l(shared_->m);
    shared_->jobs.push_back(std::move(wrapped));
    // Each idle thread takes one queued job. Idle threads already woken for earlier jobs stay
    // counted as idle until they run, so compare with every job still queued: a job beyond
    // the idle threads gets a thread of its own instead of waiting behind a long one.
    if (shared_->jobs.size() <= shared_->idle || shared_->threads >= shared_->max_threads) {
        shared_->cv.notify_one();
        return;
    }
    ++shared_->threads;
    l.unlock();
    std::thread(worker_loop, shared_).detach();
}

namespace {
void worker_loop(std::shared_ptr<WorkerPool::Shared> s) {
    std::unique_lock l(s->m);
    for (;;) {
        if (s->jobs.empty()) {
            ++s->idle;
            bool woke = s->cv.wait_for(l, kIdleKeep, [&] { return !s->jobs.empty() || s->shutting_down; });
            --s->idle;
            if (!woke || (s->jobs.empty() && s->shutting_down)) break;
        }
        auto job = std::move(s->jobs.front());
        s->jobs.pop_front();
        l.unlock();
        job();
        l.lock();
    }
    --s->threads;
}
}  // namespace

}  // namespace parvula
