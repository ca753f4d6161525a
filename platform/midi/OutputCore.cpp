/*
 * Each open output device gets one worker thread that takes headers from m_queue in the order
 * LongMsg queued them and sends them through m_send with no lock held. It then reports each one
 * Done with what m_send returned. m_sending covers a header that has left the queue but is not yet
 * complete, so Reset and HasPending still count it. Reset takes the queue, waits for the message
 * in flight, then completes the rest itself. The destructor's stop ends the worker only once the
 * queue is empty.
 */
#include "OutputCore.h"

#include <atomic>

#include "HeaderFlags.h"

namespace Platform::MIDI::Detail {

namespace {

uint32_t MessageLength(const Header* header)
{
    // A bytesRecorded of 0 sends the whole buffer: bytesRecorded 0 with bufferLength 12 sends 12
    // bytes.
    return header->bytesRecorded ? header->bytesRecorded : header->bufferLength;
}

}  // namespace

// m_worker is declared last, so the thread starts only after the lock, queue and flags it uses
// exist.
COutputCore::COutputCore(OutDevice* owner, OutCallback callback, void* context, SendFn send)
    : m_owner(owner), m_callback(callback), m_context(context), m_send(std::move(send)),
      m_worker([this] { Run(); })
{}

COutputCore::~COutputCore()
{
    {
        std::lock_guard lock(m_lock);
        // The flag is set under the lock so the worker's wait predicate cannot miss it between its
        // check and its sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void COutputCore::Notify(OutMsg msg, uintptr_t p1, uintptr_t p2)
{
    if (m_callback)
        m_callback(m_owner, msg, m_context, p1, p2);
}

void COutputCore::Complete(Header* header, Result sent)
{
    MarkDone(header);
    // The header is marked before Done is reported, so the callback already finds it marked.
    Notify(OutMsg::Done, reinterpret_cast<uintptr_t>(header), sent);
}

void COutputCore::Run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return;  // stopping, and nothing is left
        Header* header = m_queue.front();
        m_queue.pop_front();
        m_sending = true;
        // Dropping the lock lets LongMsg and Reset proceed while a slow send runs.
        lock.unlock();
        const Result sent = m_send(header->data, MessageLength(header));
        Complete(header, sent);
        lock.lock();
        m_sending = false;
        m_idle.notify_all();
    }
}

Result COutputCore::Prepare(Header* header) { return PrepareHeader(m_lock, header); }

Result COutputCore::Unprepare(Header* header) { return UnprepareHeader(m_lock, header); }

Result COutputCore::LongMsg(Header* header)
{
    if (!HasBuffer(header) || header->bytesRecorded > header->bufferLength)
        return kInvalidParam;
    {
        std::lock_guard lock(m_lock);
        // Any nonzero result from CheckQueueable is returned unchanged, and the header is left
        // unqueued.
        if (Result result = CheckQueueable(header))
            return result;
        MarkQueued(header);
        m_queue.push_back(header);
    }
    m_wake.notify_one();
    return kNoError;
}

Result COutputCore::Reset()
{
    std::deque<Header*> pending;
    {
        std::unique_lock lock(m_lock);
        // Swapping under the lock stops the worker from taking any of these headers.
        pending.swap(m_queue);
        // The message in flight was sent before the pending ones: its Done
        // comes first, from the worker.
        m_idle.wait(lock, [this] { return !m_sending; });
    }
    // These are completed after the in-flight message's Done, in their queued order.
    for (Header* header : pending)
        Complete(header, kNoError);
    return kNoError;
}

bool COutputCore::HasPending()
{
    std::lock_guard lock(m_lock);
    return m_sending || !m_queue.empty();
}

}  // namespace Platform::MIDI::Detail
