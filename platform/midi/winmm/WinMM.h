#pragma once
// winmm as the backend reaches it: through a table of its functions, the
// system's own in the program, a stand-in's in tests, where winmm has no
// devices. Internal to platform/midi.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mmsystem.h>

namespace Platform::MIDI::Detail::WinMM {

/// The winmm functions the backend calls, named as winmm names them.
struct CFunctions {
    decltype(&::midiInGetNumDevs) midiInGetNumDevs;
    decltype(&::midiInGetDevCapsW) midiInGetDevCapsW;
    decltype(&::midiInOpen) midiInOpen;
    decltype(&::midiInClose) midiInClose;
    decltype(&::midiInPrepareHeader) midiInPrepareHeader;
    decltype(&::midiInUnprepareHeader) midiInUnprepareHeader;
    decltype(&::midiInAddBuffer) midiInAddBuffer;
    decltype(&::midiInStart) midiInStart;
    decltype(&::midiInReset) midiInReset;
    decltype(&::midiInGetErrorTextW) midiInGetErrorTextW;
    decltype(&::midiOutGetNumDevs) midiOutGetNumDevs;
    decltype(&::midiOutGetDevCapsW) midiOutGetDevCapsW;
    decltype(&::midiOutOpen) midiOutOpen;
    decltype(&::midiOutClose) midiOutClose;
    decltype(&::midiOutPrepareHeader) midiOutPrepareHeader;
    decltype(&::midiOutUnprepareHeader) midiOutUnprepareHeader;
    decltype(&::midiOutLongMsg) midiOutLongMsg;
    decltype(&::midiOutReset) midiOutReset;
    decltype(&::midiOutGetErrorTextW) midiOutGetErrorTextW;
};

/// The functions that lists, opens and error texts use from now on:
/// winmm's own unless a test has put others in their place. An open device
/// keeps the ones it was opened with.
const CFunctions& Functions();

/// Puts `functions` in winmm's place; null brings winmm's own back. For
/// tests: call while no device of this backend is open.
void UseFunctions(const CFunctions* functions);

}  // namespace Platform::MIDI::Detail::WinMM
