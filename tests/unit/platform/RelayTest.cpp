#include "platform/midi/Relay.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <semaphore>
#include <vector>

using Platform::MIDI::Detail::CMessageRelay;

namespace {

struct CReceived {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> messages;
    void Add(const uint8_t* bytes, size_t length)
    {
        std::lock_guard hold(lock);
        messages.emplace_back(bytes, bytes + length);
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
    std::counting_semaphore<> entered{0}, release{0};
    CReceived got;
    CMessageRelay relay(
        [&](const uint8_t* b, size_t n) {
            entered.release();
            release.acquire();
            got.Add(b, n);
        },
        64);
    const std::vector<uint8_t> big(61, 0xF0);  // 4-byte length + 61 > 64
    EXPECT_FALSE(relay.Push(big.data(), big.size()));

    const std::vector<uint8_t> first(40, 1), second(40, 2), third(10, 3);
    ASSERT_TRUE(relay.Push(first.data(), first.size()));
    entered.acquire();
    // The worker holds the first message in its sink and has given its room
    // back: there is room for one more message of 44 bytes, not for two.
    EXPECT_TRUE(relay.Push(second.data(), second.size()));
    EXPECT_FALSE(relay.Push(second.data(), second.size()));
    release.release(2);
    relay.Drain();
    EXPECT_TRUE(relay.Push(third.data(), third.size()));
    release.release();
    relay.Drain();
    EXPECT_EQ(got.messages, (std::vector<std::vector<uint8_t>>{first, second, third}));
}
