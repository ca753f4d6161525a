#pragma once
// Keeps winmm's callbacks out of an object from a point on. Internal to
// platform/midi.

#include <atomic>
#include <thread>

namespace Platform::MIDI::Detail::WinMM {

/// Lets callbacks in until Close; Close waits out a callback in progress,
/// which never waits itself. What a device that does not let go is left
/// with: its callbacks may go on coming, and find the gate shut.
class CCallbackGate {
public:
    /// Held for the length of one callback.
    class CPass {
    public:
        explicit CPass(CCallbackGate& gate) : m_gate(gate)
        {
            m_gate.m_inside.fetch_add(1);
            m_open = !m_gate.m_shut.load();
        }
        ~CPass() { m_gate.m_inside.fetch_sub(1); }
        CPass(const CPass&) = delete;
        CPass& operator=(const CPass&) = delete;

        explicit operator bool() const { return m_open; }

    private:
        CCallbackGate& m_gate;
        bool m_open = false;
    };

    /// Not from inside a callback.
    void Close()
    {
        m_shut.store(true);
        while (m_inside.load() != 0)
            std::this_thread::yield();
    }

private:
    std::atomic<bool> m_shut{false};
    std::atomic<unsigned> m_inside{0};
};

}  // namespace Platform::MIDI::Detail::WinMM
