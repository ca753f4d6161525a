#pragma once
// Closing a winmm handle whose device may have left. Internal to
// platform/midi.

#include "platform/midi/MidiService.h"
#include "platform/midi/winmm/WinMM.h"

#include <chrono>
#include <thread>

namespace Platform::MIDI::Detail::WinMM {

/// How long a close may go on answering MIDIERR_STILLPLAYING once every
/// buffer is back: a driver whose device left can say so for good.
inline constexpr auto kCloseWait = std::chrono::milliseconds(1000);

/// winmm's `close` of `handle`, asked again while it answers
/// MIDIERR_STILLPLAYING; past kCloseWait, kTimedOut, and the handle stays
/// open: a handle leaked is better than a program that hangs.
template <class Handle>
Result CloseWinMM(MMRESULT(WINAPI* close)(Handle), Handle handle)
{
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    for (;;) {
        const MMRESULT result = close(handle);
        if (result != MIDIERR_STILLPLAYING)
            return result;
        if (std::chrono::steady_clock::now() >= deadline)
            return kTimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace Platform::MIDI::Detail::WinMM
