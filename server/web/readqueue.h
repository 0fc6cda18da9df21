// The web server's reading thread: the jobs that read the flights database, one at a time in the order
// they came, so the web thread only accepts, pushes and answers. A connection has at most one job
// queued at a time (its request, or its download's next piece), so the queue holds no more jobs than
// the server takes connections.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ReadQueue {
public:
    ReadQueue() = default;
    ReadQueue(const ReadQueue&) = delete;
    ReadQueue& operator=(const ReadQueue&) = delete;
    ~ReadQueue() { Stop(); }

    void Start();
    // Queues a job; one queued once stopped is dropped at once.
    void Post(std::function<void()> job);
    // Ends the thread after the job under way; the jobs still waiting are dropped.
    void Stop();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};
