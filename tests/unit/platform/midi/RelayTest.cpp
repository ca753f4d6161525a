#include "platform/midi/Relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using Platform::MIDI::Detail::CMessageRelay;

namespace {

struct CReceived {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> messages;
    void Add(const uint8_t* bytes, size_t length)
    {
        std::lock_guard hold(lock);
        messages.emplace_back(bytes, bytes + length);
        changed.notify_all();
    }
    size_t Count()
    {
        std::lock_guard hold(lock);
        return messages.size();
    }
    bool AwaitCount(size_t count)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return messages.size() >= count; });
    }
};

// Where a sink waits until the test lets it through, one pass at a time.
struct CGate {
    std::mutex lock;
    std::condition_variable changed;
    size_t entered = 0;
    size_t passes = 0;
    void Pass()
    {
        std::unique_lock hold(lock);
        ++entered;
        changed.notify_all();
        changed.wait(hold, [&] { return passes > 0; });
        --passes;
    }
    void AwaitEntered(size_t count)
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return entered >= count; });
    }
    void Open(size_t count)
    {
        std::lock_guard hold(lock);
        passes += count;
        changed.notify_all();
    }
};

}  // namespace

// Many messages of many sizes through a small ring: every one arrives
// whole and in order, across the ring's end again and again.
TEST(MessageRelay, DeliversInOrderAcrossTheRingsEnd)
{
    CReceived got;
    std::vector<std::vector<uint8_t>> sent;
    {
        CMessageRelay relay([&](const uint8_t* b, size_t n) { got.Add(b, n); }, 256);
        for (unsigned i = 0; i < 2000; ++i) {
            std::vector<uint8_t> message(1 + i % 97);
            std::iota(message.begin(), message.end(), static_cast<uint8_t>(i));
            while (!relay.Push(message.data(), message.size()))
                std::this_thread::yield();  // full: the worker makes room
            sent.push_back(std::move(message));
        }
        relay.Drain();
    }
    EXPECT_EQ(got.messages, sent);
}

// A message that can never fit, and one that does not fit while the worker
// is busy, are dropped; the producer is never held up.
TEST(MessageRelay, RefusesWhatDoesNotFit)
{
    CGate gate;
    CReceived got;
    CMessageRelay relay(
        [&](const uint8_t* b, size_t n) {
            gate.Pass();
            got.Add(b, n);
        },
        64);
    const std::vector<uint8_t> big(61, 0xF0);  // 4-byte length + 61 > 64
    EXPECT_FALSE(relay.Push(big.data(), big.size()));

    const std::vector<uint8_t> first(40, 1), second(40, 2), third(10, 3);
    ASSERT_TRUE(relay.Push(first.data(), first.size()));
    gate.AwaitEntered(1);
    // The worker holds the first message in its sink and has given its room
    // back: there is room for one more message of 44 bytes, not for two.
    EXPECT_TRUE(relay.Push(second.data(), second.size()));
    EXPECT_FALSE(relay.Push(second.data(), second.size()));
    gate.Open(2);
    relay.Drain();
    EXPECT_TRUE(relay.Push(third.data(), third.size()));
    gate.Open(1);
    relay.Drain();
    EXPECT_EQ(got.messages, (std::vector<std::vector<uint8_t>>{first, second, third}));
}

// Room kept free is refused to those who keep it and left to the others.
TEST(MessageRelay, KeptRoomIsLeftToOthers)
{
    CGate gate;
    CMessageRelay relay([&](const uint8_t*, size_t) { gate.Pass(); }, 64);
    const std::vector<uint8_t> first(40, 1), small(10, 2), large(40, 3);
    ASSERT_TRUE(relay.Push(first.data(), first.size()));
    gate.AwaitEntered(1);                                      // the ring is empty again, the worker busy
    EXPECT_TRUE(relay.Push(small.data(), small.size(), 50));   // 14 bytes, 50 left
    EXPECT_FALSE(relay.Push(small.data(), small.size(), 50));  // would leave 36
    EXPECT_TRUE(relay.Push(large.data(), large.size()));       // takes 44 of the 50
    gate.Open(3);
    relay.Drain();
}

// A message that comes alone, just as the worker goes to sleep, still wakes
// it: with a wake-up that can be missed, the worker sleeps on with the
// message in the ring.
TEST(MessageRelay, EachMessageWakesTheWorker)
{
    CReceived got;
    CMessageRelay relay([&](const uint8_t* b, size_t n) { got.Add(b, n); }, 256);
    for (uint8_t i = 0; i < 200; ++i) {
        for (int pass = 0; pass < 10; ++pass) {
            // Different pauses catch the worker at different points on its
            // way to sleep.
            const auto pause = std::chrono::microseconds((i * 10 + pass) % 60);
            for (auto start = std::chrono::steady_clock::now();
                 std::chrono::steady_clock::now() - start < pause;) {
            }
            const size_t count = got.Count() + 1;
            ASSERT_TRUE(relay.Push(&i, 1));
            ASSERT_TRUE(got.AwaitCount(count)) << "message " << count << " sleeps in the ring";
        }
    }
}
