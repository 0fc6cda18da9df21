// One thread taking jobs from a queue; a job's exception ends that job alone.
#include "server/web/readqueue.h"

#include <cstdio>
#include <exception>
#include <utility>

// Does nothing while a thread runs. stopping_ is reset so that a queue Stop has joined can be
// started again.
void ReadQueue::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
}

void ReadQueue::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A job posted before Start, or after Stop, is dropped without running.
        if (stopping_ || !thread_.joinable()) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ReadQueue::Stop() {
    // Jobs still waiting are swapped into dropped under the lock. They are destroyed on leaving
    // Stop, after the lock is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(jobs_);
}

void ReadQueue::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // stopping_ is checked before a job is taken, so no waiting job runs once Stop is called.
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // The lock is released while the job runs, so Post can keep queuing. Only std::exception
        // is caught and printed.
        try {
            job();
        } catch (const std::exception& e) {
            std::printf("web: a read failed: %s\n", e.what());
        }
        job = nullptr;  // what it holds goes on this thread, before the next
        lock.lock();
    }
}
