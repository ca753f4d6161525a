#pragma once
// Header flags and the prepare, queue and unprepare rules both device cores
// share. Internal to platform/midi.

#include <atomic>
#include <mutex>

#include "MidiService.h"

namespace Platform::MIDI::Detail {

// The caller may poll a header's flags on another thread.
inline void SetFlags(Header* header, uint32_t set, uint32_t clear)
{
    std::atomic_ref<uint32_t> flags(header->flags);
    uint32_t old = flags.load(std::memory_order_relaxed);
    while (!flags.compare_exchange_weak(old, (old & ~clear) | set, std::memory_order_acq_rel)) {
    }
}

inline uint32_t Flags(Header* header)
{
    return std::atomic_ref<uint32_t>(header->flags).load(std::memory_order_acquire);
}

/// A header with a buffer behind it.
inline bool HasBuffer(const Header* header) { return header && header->data && header->bufferLength > 0; }

/// Marks a buffer usable; `lock` guards the device's queue.
inline Result PrepareHeader(std::mutex& lock, Header* header)
{
    if (!HasBuffer(header))
        return kInvalidParam;
    std::lock_guard guard(lock);
    SetFlags(header, kHeaderPrepared, 0);
    return kNoError;
}

/// Takes a buffer back; refused while it is still queued.
inline Result UnprepareHeader(std::mutex& lock, Header* header)
{
    if (!header)
        return kInvalidParam;
    std::lock_guard guard(lock);
    if (Flags(header) & kHeaderInQueue)
        return kStillPlaying;
    SetFlags(header, 0, kHeaderPrepared);
    return kNoError;
}

/// Whether a buffer may join the device's queue (its lock held): it must be
/// prepared and not queued already.
inline Result CheckQueueable(Header* header)
{
    const uint32_t flags = Flags(header);
    if (!(flags & kHeaderPrepared))
        return kUnprepared;
    if (flags & kHeaderInQueue)
        return kStillPlaying;
    return kNoError;
}

inline void MarkQueued(Header* header)
{
    header->next = nullptr;
    SetFlags(header, kHeaderInQueue, kHeaderDone);
}

/// The buffer is the caller's again.
inline void MarkDone(Header* header)
{
    header->next = nullptr;
    SetFlags(header, kHeaderDone, kHeaderInQueue);
}

}  // namespace Platform::MIDI::Detail
