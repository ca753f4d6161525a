#pragma once
// The output side every backend shares: a worker thread per open device
// that hands each message to the backend in the order given and reports it
// done from there, with what the backend said.

#include "MidiService.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Platform::MIDI::Detail {

class COutputCore {
public:
    using SendFn = std::function<Result(const uint8_t* bytes, size_t length)>;

    COutputCore(OutDevice* owner, OutCallback callback, void* context, SendFn send);
    /// Stops the worker; call after Reset.
    ~COutputCore();
    COutputCore(const COutputCore&) = delete;
    COutputCore& operator=(const COutputCore&) = delete;

    Result Prepare(Header* header);
    Result Unprepare(Header* header);
    Result LongMsg(Header* header);
    Result Reset();
    bool HasPending();

    void Notify(OutMsg msg, uintptr_t p1, uintptr_t p2);

private:
    void Run();
    void Complete(Header* header, Result sent);

    OutDevice* const m_owner;
    const OutCallback m_callback;
    void* const m_context;
    const SendFn m_send;

    std::mutex m_lock;
    std::condition_variable m_wake;  // work arrived or stop
    std::condition_variable m_idle;  // the message in flight is done
    std::deque<Header*> m_queue;
    bool m_sending = false;
    bool m_stop = false;
    std::thread m_worker;
};

}  // namespace Platform::MIDI::Detail
