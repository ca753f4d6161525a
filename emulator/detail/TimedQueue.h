#pragma once
// Tasks run one after another on a thread of their own, each at its time;
// tasks due at the same time run in the order they were posted.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace Emulator::Detail {

class CTimedQueue {
public:
    using Clock = std::chrono::steady_clock;
    /// Runs on the queue's thread with the time it was due.
    using Task = std::function<void(Clock::time_point due)>;

    CTimedQueue();
    ~CTimedQueue();
    CTimedQueue(const CTimedQueue&) = delete;
    CTimedQueue& operator=(const CTimedQueue&) = delete;

    /// From any thread, also from inside a task.
    void Post(Clock::time_point at, Task task);
    /// Drops the tasks not yet run and ends the thread once the running one
    /// is done; posting after that does nothing.
    void Stop();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<std::pair<Clock::time_point, uint64_t>, Task> m_tasks;
    uint64_t m_posted = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace Emulator::Detail
