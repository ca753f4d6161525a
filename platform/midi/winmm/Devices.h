#pragma once
// Open winmm devices behind the service's links. Internal to platform/midi.

#include "platform/midi/Backend.h"
#include "platform/midi/winmm/WinMM.h"

#include <memory>

namespace Platform::MIDI::Detail::WinMM {

/// Opens input device `id` of `winmm` to feed `core`: its buffers queued
/// and input started.
Result OpenInput(const CFunctions& winmm, UINT id, CInputCore& core, std::unique_ptr<IInputLink>& link);

/// Opens output device `id` of `winmm`.
Result OpenOutput(const CFunctions& winmm, UINT id, std::unique_ptr<IOutputLink>& link);

}  // namespace Platform::MIDI::Detail::WinMM
