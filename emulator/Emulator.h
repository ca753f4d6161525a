#pragma once
// The Kettlor's side of the control, image-transfer and display protocols:
// a stand-in instrument with flash memory, two programs (its OS and its
// update program), a display and configurable faults.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/Faults.h"

namespace Emulator {

/// A display entry as CRpyInfo (display) reports it.
struct CDisplayEntry {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t third = 0;
};

struct COptions {
    /// Name of the virtual device pair (cut to 31 bytes by the service).
    std::string deviceName = "Kettlor Emulator";
    /// The MIDI system the bus devices are listed on; they leave as that
    /// system's devices do (Platform::MIDI::Virtual::CreateInput).
    std::string busSystem = "virtual";
    /// Attach to the in-process virtual bus. Off: frames come in through
    /// CEmulator::Receive and go out through `output` only.
    bool attachToBus = true;
    /// Receives each frame the instrument sends, on the emulator's thread.
    /// With the bus attached as well, it sees the frames that go to the bus.
    std::function<void(const std::vector<uint8_t>&)> output;
    /// Sees every frame: `incoming` true for frames arriving at the
    /// instrument (once paced in), false for its answers as they leave.
    std::function<void(bool incoming, const std::vector<uint8_t>&)> trace;

    /// How long the instrument is silent after CReqReboot.
    std::chrono::milliseconds rebootTime{1000};
    /// A USB instrument leaves the bus when it reboots: with this set, its
    /// MIDI ports go away `leaveAfter` after each reboot request and come
    /// back `after` later, under `updaterName` (empty: the device name)
    /// when it boots its update program, under the device name when it
    /// boots its OS. The program it boots answers from `answerAfter` after
    /// the ports are back, and never before `rebootTime` has passed. An
    /// instrument that never returns keeps them away.
    struct CReenumeration {
        std::chrono::milliseconds after{0};
        std::string updaterName;
        std::chrono::milliseconds leaveAfter{0};
        std::chrono::milliseconds answerAfter{0};
    };
    std::optional<CReenumeration> reenumerate;
    /// Hears, on the emulator's thread, when the ports go (an empty name)
    /// and when they are back (the name they came back under); without the
    /// bus attached, whoever carries the ports takes them away and brings
    /// them back here.
    std::function<void(const std::string& name)> portsChanged;
    uint32_t eraseUnit = 4096;
    uint32_t flashBase = 0;
    uint32_t flashSize = 0x80000;
    /// Where the OS section begins; it runs to the end of flash.
    uint32_t osAddress = 0x8000;
    /// The OS in flash at start (a stand-in OS with this version and build).
    uint16_t osVersion = 200;
    uint16_t osBuild = 100;
    /// The running program at start: 0 the OS, 4 the update program. The
    /// OS runs only when the flashed OS is intact.
    int mode = 0;
    uint16_t updaterVersion = 100;
    uint16_t updaterBuild = 1;
    std::vector<CDisplayEntry> displayEntries = {{0, 2, 1}};
    /// Link speed in bits per second for pacing every byte both ways (10
    /// bits a byte: 31250 gives 320 µs); 0 for no pacing.
    unsigned baud = 0;
    CInstrumentFaults instrumentFaults;
    std::vector<CAnswerFault> faults;
    /// When set, the state is saved there after each closed section and
    /// each reboot, so a killed instrument keeps its flash.
    std::string statePath;
};

/// One entry of the display log.
struct CDisplayEvent {
    enum class Kind { Begin, End, Text, Progress };
    Kind kind = Kind::Text;
    int index = 0;
    std::string text;  ///< Text
    int value = 0;     ///< Progress
    bool operator==(const CDisplayEvent&) const = default;
};

/// Version and build of a program.
struct CVersion {
    uint16_t version = 0;
    uint16_t build = 0;
    bool operator==(const CVersion&) const = default;
};

/// The instrument. It runs on its own thread from construction; the
/// destructor unlists its devices and joins the thread. Every reader is
/// safe to call from any thread.
class CEmulator {
public:
    explicit CEmulator(COptions options = {});
    ~CEmulator();
    CEmulator(const CEmulator&) = delete;
    CEmulator& operator=(const CEmulator&) = delete;

    /// Bytes as they arrive on the instrument's MIDI input: whole frames,
    /// parts of frames or several at once. Returns at once.
    void Receive(const uint8_t* bytes, size_t length);
    void Receive(const std::vector<uint8_t>& bytes) { Receive(bytes.data(), bytes.size()); }

    /// The running program: 0 the OS, 4 the update program; -1 while it
    /// reboots.
    int Mode() const;
    /// Version and build in the OS header in flash; none unless the OS is intact.
    std::optional<CVersion> InstalledOs() const;
    /// A copy of `size` bytes of flash at `address` (clipped to flash).
    std::vector<uint8_t> Flash(uint32_t address, uint32_t size) const;
    std::vector<CDisplayEvent> DisplayLog() const;
    /// Frames received (checked and heard while running) and sent (put on
    /// the wire) of a kind, named as CAnswerFault::kind; 0 for unknown names.
    unsigned Received(std::string_view kind) const;
    unsigned Sent(std::string_view kind) const;

    /// Replace the faults from now on; occurrences keep counting from the start.
    void SetFaults(std::vector<CAnswerFault> faults);

    /// Waits until `condition` holds, re-checking it after each change of
    /// the instrument's state. False when `timeout` ran out first. The
    /// condition may call the readers.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    /// Flash, running program and updater version to a file, whole or not
    /// at all; false on an I/O failure, with what failed in `error`.
    bool SaveState(const std::string& path, std::string* error = nullptr) const;
    /// Loads a state saved by SaveState with the same flash size; false
    /// (nothing changed) when the file is missing or does not fit.
    bool LoadState(const std::string& path);

    /// Multi-line text: running program, versions, flash CRC, display log.
    std::string Summary() const;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};

}  // namespace Emulator
