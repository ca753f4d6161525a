/*
 * Runs posted tasks on one worker thread that the constructor starts. Tasks wait in a map keyed by
 * due time and post count, so tasks due at the same time keep their post order. The lock is
 * released while a task runs, so tasks may post.
 */
#include "emulator/detail/TimedQueue.h"

namespace Emulator::Detail {

CTimedQueue::CTimedQueue() : m_thread([this] { Run(); }) {}

CTimedQueue::~CTimedQueue() { Stop(); }

void CTimedQueue::Post(Clock::time_point at, Task task)
{
    {
        std::lock_guard lock(m_lock);
        if (m_stop)
            return;
        m_tasks.emplace(std::make_pair(at, m_posted++), std::move(task));
    }
    m_wake.notify_all();
}

void CTimedQueue::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    // A Stop called from inside a task skips the join, since a thread cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CTimedQueue::Run()
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (m_tasks.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto first = m_tasks.begin();
        const Clock::time_point due = first->first.first;
        if (due > Clock::now()) {
            // When a new post wakes it early, the loop rechecks the earliest task, which may now
            // be sooner.
            m_wake.wait_until(lock, due);
            continue;
        }
        Task task = std::move(first->second);
        m_tasks.erase(first);
        lock.unlock();
        // The task gets its due time rather than the current time.
        task(due);
        lock.lock();
    }
}

}  // namespace Emulator::Detail
