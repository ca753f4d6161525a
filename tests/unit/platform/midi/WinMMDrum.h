#pragma once
// The stand-in instrument behind a pair of the winmm stand-in's devices:
// what it sends comes in on the input, what the output plays reaches it.
// For the tests of the layers above the service on Windows.

#include "WinMMStandIn.h"
#include "emulator/Emulator.h"

#include <memory>
#include <vector>

namespace Platform::MIDI::Test {

class CWinMMDrum {
public:
    /// The instrument `options` describe, off the virtual bus, behind input
    /// `in` and output `out` of `winmm` (numbers as the stand-in gives them).
    CWinMMDrum(CWinMMStandIn& winmm, unsigned in, unsigned out, Emulator::COptions options)
        : m_winmm(winmm), m_out(out)
    {
        options.attachToBus = false;
        options.output = [&winmm, in](const std::vector<uint8_t>& frame) { winmm.ReceiveSysEx(in, frame); };
        m_drum = std::make_unique<Emulator::CEmulator>(std::move(options));
        Emulator::CEmulator* drum = m_drum.get();
        m_winmm.SetSink(out, [drum](const std::vector<uint8_t>& bytes) { drum->Receive(bytes); });
    }
    ~CWinMMDrum()
    {
        m_winmm.SetSink(m_out, nullptr);
        m_winmm.Settle();  // a message on its way to the instrument has arrived
        m_drum.reset();
    }
    CWinMMDrum(const CWinMMDrum&) = delete;
    CWinMMDrum& operator=(const CWinMMDrum&) = delete;

    Emulator::CEmulator* operator->() const { return m_drum.get(); }

private:
    CWinMMStandIn& m_winmm;
    unsigned m_out;
    std::unique_ptr<Emulator::CEmulator> m_drum;
};

}  // namespace Platform::MIDI::Test
