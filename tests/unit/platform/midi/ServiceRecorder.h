#pragma once
// What the tests of the numbered service share: SysEx of any length, finding
// devices by name, caller's buffers, and a recorder of notifications.

#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::MIDI::Test {

using Bytes = std::vector<uint8_t>;

inline constexpr auto kPatience = std::chrono::seconds(10);  // only against hangs
inline constexpr uint32_t kBufferSize = 2048;                // as the stream queues them

/// A SysEx message of `length` bytes with counting data.
inline Bytes SysEx(size_t length)
{
    Bytes b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = static_cast<uint8_t>(i & 0x7F);
    b.front() = 0xF0;
    b.back() = 0xF7;
    return b;
}

inline int FindIn(const std::string& name) { return FindDevice(Direction::In, name); }
inline int FindOut(const std::string& name) { return FindDevice(Direction::Out, name); }

/// One notification as the test sees it: for input buffers, the bytes
/// recorded.
struct Event {
    uint32_t msg;
    uintptr_t value = 0;  // packed short message, or the header; Close's result
    Bytes bytes;
    std::thread::id thread;
    uintptr_t p2 = 0;  // Done's result
};

/// Records the notifications of input and output devices opened with it as
/// their context.
class CRecorder {
public:
    static void Input(InDevice*, InMsg msg, void* context, uintptr_t p1, uintptr_t)
    {
        Event e{static_cast<uint32_t>(msg), p1, {}, std::this_thread::get_id()};
        if (msg == InMsg::LongData || msg == InMsg::LongError) {
            auto* h = reinterpret_cast<Header*>(p1);
            e.bytes.assign(h->data, h->data + h->bytesRecorded);
        }
        static_cast<CRecorder*>(context)->Add(std::move(e));
    }

    static void Output(OutDevice*, OutMsg msg, void* context, uintptr_t p1, uintptr_t p2)
    {
        static_cast<CRecorder*>(context)->Add(
            {static_cast<uint32_t>(msg), p1, {}, std::this_thread::get_id(), p2});
    }

    /// Waits for `count` events other than Open and Close.
    std::vector<Event> WaitFor(size_t count)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, kPatience, [&] { return Traffic().size() >= count; });
        return Traffic();
    }

    /// Waits for `count` events, Open and Close among them.
    std::vector<Event> WaitForAll(size_t count)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, kPatience, [&] { return m_events.size() >= count; });
        return m_events;
    }

    std::vector<Event> All()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    void Add(Event e)
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(std::move(e));
        m_changed.notify_all();
    }

    static bool OpenOrClose(uint32_t msg)
    {
        return msg == uint32_t(InMsg::Open) || msg == uint32_t(InMsg::Close) ||
               msg == uint32_t(OutMsg::Open) || msg == uint32_t(OutMsg::Close);
    }

    std::vector<Event> Traffic() const
    {
        std::vector<Event> out;
        for (const Event& e : m_events)
            if (!OpenOrClose(e.msg))
                out.push_back(e);
        return out;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

/// A caller's buffer.
struct CBuffer {
    explicit CBuffer(uint32_t size) : bytes(size) { header.data = bytes.data(), header.bufferLength = size; }
    Bytes bytes;
    Header header;
};

}  // namespace Platform::MIDI::Test
