/*
 * Smoke tests for the standard threading support in the Windows build: plain threads sharing an
 * atomic, std::async on its own thread, and condition-variable timed waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(Threads, WorkersShareAnAtomic)
{
    std::atomic<int> sum{0};
    std::vector<std::thread> workers;
    // Eight workers add 1 through 8, and each is joined before the sum is read, so the only
    // correct total is 36.
    for (int i = 1; i <= 8; ++i)
        workers.emplace_back([&sum, i] { sum += i; });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(sum.load(), 36);
}

TEST(Threads, AsyncRunsOnAnotherThread)
{
    auto id = std::async(std::launch::async, [] { return std::this_thread::get_id(); });
    EXPECT_NE(id.get(), std::this_thread::get_id());
}

TEST(Threads, TimedWaitEndsOnTimeOrOnNotify)
{
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    // The lock is held from here on, so the notifier cannot set ready until wait_for releases it.
    // The first wait therefore times out after 20 ms and returns false.
    std::unique_lock lock(m);
    EXPECT_FALSE(cv.wait_for(lock, 20ms, [&] { return ready; }));

    std::thread notifier([&] {
        std::lock_guard guard(m);
        ready = true;
        cv.notify_one();
    });
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return ready; }));
    lock.unlock();
    notifier.join();
}
