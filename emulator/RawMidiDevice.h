#pragma once
// The raw MIDI device of a sound card named by its id, kept open as the card
// comes and goes: a USB gadget's MIDI card goes when the gadget is unplugged
// and comes back, maybe under another number, when it is plugged in again.
// Plain bytes both ways. Linux only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Emulator {

class CRawMidiDevice {
public:
    /// Receives the bytes read, on the device's own thread.
    using Bytes = std::function<void(const uint8_t* bytes, size_t length)>;

    /// Opens the first raw MIDI device of the card `cardId` whenever there
    /// is one, and reads it on a thread of its own.
    CRawMidiDevice(std::string cardId, Bytes received);
    /// Closes the device; returns once `received` runs no more.
    ~CRawMidiDevice();
    CRawMidiDevice(const CRawMidiDevice&) = delete;
    CRawMidiDevice& operator=(const CRawMidiDevice&) = delete;

    /// Waits until the device is open, `timeout` at most; its path
    /// ("/dev/snd/midiC0D0"), or nothing.
    std::string AwaitOpen(std::chrono::milliseconds timeout);

    /// Writes all of `bytes`; dropped while no device is open. A device that
    /// takes nothing for a second (no one reads on the USB host's side) has
    /// the rest dropped, as a full output buffer would.
    void Send(const std::vector<uint8_t>& bytes);

private:
    void Run();
    int OpenCard();
    void Close(int fd);

    const std::string m_cardId;
    const Bytes m_received;
    std::atomic<bool> m_stop{false};
    // The open device: written under m_lock, so that a close waits for a
    // write under way.
    std::mutex m_lock;
    std::condition_variable m_opened;
    int m_fd = -1;
    std::string m_path;
    std::thread m_reader;
};

}  // namespace Emulator
