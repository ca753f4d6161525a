/*
 * Holds the table of winmm functions that the backend calls, and lets tests swap it. The static
 * asserts pin the service's result codes, header flags and message numbers to winmm's, so values
 * pass between the two without any translation. Functions() reads whichever table is current, and
 * UseFunctions() replaces it.
 */
#include "platform/midi/winmm/WinMM.h"

#include "platform/midi/MidiService.h"

#include <atomic>

namespace Platform::MIDI::Detail::WinMM {

// The service speaks winmm's numbers, so its codes pass through unchanged.
static_assert(kNoError == MMSYSERR_NOERROR && kError == MMSYSERR_ERROR &&
              kBadDeviceId == MMSYSERR_BADDEVICEID && kAllocated == MMSYSERR_ALLOCATED &&
              kInvalidHandle == MMSYSERR_INVALHANDLE && kNoMemory == MMSYSERR_NOMEM &&
              kInvalidFlag == MMSYSERR_INVALFLAG && kInvalidParam == MMSYSERR_INVALPARAM &&
              kUnprepared == MIDIERR_UNPREPARED && kStillPlaying == MIDIERR_STILLPLAYING &&
              kNotReady == MIDIERR_NOTREADY);
// With kTimedOut above both MIDIERR_LASTERROR and MIXERR_LASTERROR, the backend's timeout can
// never be read as a result winmm returned.
static_assert(kTimedOut > MIDIERR_LASTERROR && kTimedOut > MIXERR_LASTERROR, "a code of ours alone");
static_assert(kHeaderDone == MHDR_DONE && kHeaderPrepared == MHDR_PREPARED && kHeaderInQueue == MHDR_INQUEUE);
static_assert(uint32_t(InMsg::Open) == MIM_OPEN && uint32_t(InMsg::Close) == MIM_CLOSE &&
              uint32_t(InMsg::Data) == MIM_DATA && uint32_t(InMsg::LongData) == MIM_LONGDATA &&
              uint32_t(InMsg::Error) == MIM_ERROR && uint32_t(InMsg::LongError) == MIM_LONGERROR &&
              uint32_t(InMsg::MoreData) == MIM_MOREDATA);
static_assert(uint32_t(OutMsg::Open) == MOM_OPEN && uint32_t(OutMsg::Close) == MOM_CLOSE &&
              uint32_t(OutMsg::Done) == MOM_DONE && uint32_t(OutMsg::PositionCB) == MOM_POSITIONCB);

namespace {

// Aggregate initialization fills the fields by position, so this order must match CFunctions; two
// swapped entries of the same type would still compile.
const CFunctions kSystem = {
    &::midiInGetNumDevs,    &::midiInGetDevCapsW,     &::midiInOpen,           &::midiInClose,
    &::midiInPrepareHeader, &::midiInUnprepareHeader, &::midiInAddBuffer,      &::midiInStart,
    &::midiInReset,         &::midiInGetErrorTextW,   &::midiOutGetNumDevs,    &::midiOutGetDevCapsW,
    &::midiOutOpen,         &::midiOutClose,          &::midiOutPrepareHeader, &::midiOutUnprepareHeader,
    &::midiOutLongMsg,      &::midiOutReset,          &::midiOutGetErrorTextW,
};

// Atomic, so a test's swap and a reader's load never race; it starts at kSystem, so Functions()
// always has a table to dereference.
std::atomic<const CFunctions*> g_functions{&kSystem};

}  // namespace

const CFunctions& Functions() { return *g_functions.load(); }

// Null maps back to kSystem, so g_functions is never null.
void UseFunctions(const CFunctions* functions) { g_functions.store(functions ? functions : &kSystem); }

}  // namespace Platform::MIDI::Detail::WinMM
