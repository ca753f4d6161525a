#pragma once
// Our MIDI service: numbered input and output devices with product names,
// opened with a notification callback; queued buffers for SysEx input; whole
// SysEx messages out. Every compiled backend that can start here contributes
// its devices: the virtual bus first (tests, the emulator), then the
// system's: the RtMidi APIs (ALSA sequencer, then JACK on Linux), or winmm
// on Windows. Result codes and notification numbers are winmm's, so a code
// winmm gave passes through unchanged.
//
// Threads: notifications arrive on a backend thread (or on the calling
// thread during open, reset and close). Input buffers are returned in the
// order they were queued; output buffers are reported done from the output
// side, in the order they were sent. A notification must not reset or close
// its own device. A handle may be closed while other threads call with it:
// the close waits for the calls that have the device in hand, and a call
// that comes once the close has begun is refused with kInvalidHandle. The
// service sets header flags atomically: a caller that polls kHeaderDone on
// another thread reads the flags through std::atomic_ref as well.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform::MIDI {

/// Result of every operation: 0 on success, else one of the codes below or
/// another code of winmm's.
using Result = uint32_t;

enum : Result {
    kNoError = 0,
    kError = 1,        ///< unspecified backend failure
    kBadDeviceId = 2,  ///< no device with that number
    kAllocated = 4,    ///< the device is already in use
    kInvalidHandle = 5,
    kNoDriver = 6,  ///< the device's driver is gone: winmm's answer on a handle whose USB device left
    kNoMemory = 7,
    kInvalidFlag = 10,
    kInvalidParam = 11,
    kUnprepared = 64,     ///< the header was not prepared
    kStillPlaying = 65,   ///< the header is still queued
    kNotReady = 67,       ///< the device is busy
    kTimedOut = 0x10000,  ///< a wait for the device ran out (ours: winmm has no such code)
    kGone = 0x10001,      ///< the device went away while open (ours as well)
    /// From here on: codes under which the service keeps what a MIDI system
    /// said of a failure in words only (RtMidi reports no codes); the error
    /// texts give those words back.
    kSystemWords = 0x20000,
};

/// Whether `result` says that the device went away: our own kGone, or
/// what winmm answers on a handle whose device left (kNoDriver, and
/// kInvalidHandle on some drivers). A device that went may come back, under
/// its name, as a new device.
constexpr bool IsGone(Result result)
{
    return result == kGone || result == kNoDriver || result == kInvalidHandle;
}

/// Longest product name in bytes, without the terminating zero.
inline constexpr size_t kMaxNameLength = 31;

/// What a device calls itself.
struct DeviceCaps {
    char productName[kMaxNameLength + 1];  ///< stable across re-plugging; zero-terminated
    char api[16];  ///< the backend that carries it: "virtual", "alsa", "jack", "winmm"
};

/// Header flags.
enum : uint32_t {
    kHeaderDone = 0x01,  ///< set when the buffer was filled or played out
    kHeaderPrepared = 0x02,
    kHeaderInQueue = 0x04,
};

/// A buffer handed to a device. The caller owns it and its data.
struct Header {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;   ///< bytes at data
    uint32_t bytesRecorded = 0;  ///< input: bytes filled; output: bytes to send
    uintptr_t user = 0;          ///< free for the caller
    uint32_t flags = 0;
    Header* next = nullptr;  ///< used by the service while queued
};

struct InDevice;   ///< an open input device
struct OutDevice;  ///< an open output device

/// Input notifications.
enum class InMsg : uint32_t {
    Open = 0x3C1,
    /// p1: kNoError, or kTimedOut when the system's device was left behind.
    /// Also comes, with kGone, while the device is open when it goes away
    /// (its cable was pulled, its program ended): a message it was sending
    /// is cut off (LongError), nothing arrives any more, and the handle still
    /// wants its reset and close.
    Close = 0x3C2,
    Data = 0x3C3,       ///< p1: status | data1 << 8 | data2 << 16; p2: ms since start
    LongData = 0x3C4,   ///< p1: the completed Header*; p2: ms since start
    Error = 0x3C5,      ///< an invalid short message; arguments as Data
    LongError = 0x3C6,  ///< p1: a Header* returned with an invalid or incomplete SysEx
    MoreData = 0x3CC,   ///< as Data, while the receiver lags behind
};

/// Output notifications.
enum class OutMsg : uint32_t {
    Open = 0x3C7,
    /// As InMsg::Close; with kGone the device went away while open, and
    /// every message sent to it from then on is Done with kGone.
    Close = 0x3C8,
    /// p1: the Header* played out; p2: kNoError, or why it may not have
    /// left whole (kGone: the device went away, and so will the messages
    /// after it).
    Done = 0x3C9,
    PositionCB = 0x3CA,
};

using InCallback = void (*)(InDevice* device, InMsg msg, void* context, uintptr_t p1, uintptr_t p2);
using OutCallback = void (*)(OutDevice* device, OutMsg msg, void* context, uintptr_t p1, uintptr_t p2);

/// Names this program's own MIDI clients (the JACK or ALSA client of every
/// port it opens or publishes); ports of clients with this name are left out
/// of the device lists, so a program never lists its own ports while other
/// programs of ours, under other names, see each other. Call before the
/// service is first used; the default is "Kettlor OS Update". An empty name
/// is refused. winmm has no clients: there the name is kept and not used.
Result SetClientName(const char* name);

/// Asks the graph that runs this program's JACK clients for periods of
/// `frames` frames while an update runs on them: the time a message waits
/// for the next cycle is what a block of an update waits for its answer,
/// twice. Only devices opened while an update runs (UpdateRunning) ask;
/// the clients that list devices, watch the JACK server or serve an idle
/// window never do, so a graph shared with other programs runs at its own
/// period whenever no update is under way. PipeWire's JACK layer takes the
/// request as a property of those clients' nodes (node.force-quantum), so
/// the graph returns to its own period when they close, also when the
/// program is killed; a JACK server keeps the period its user started it
/// with, and ALSA and winmm have no graph. Properties the user gave
/// PipeWire for this program (PIPEWIRE_PROPS) are kept, and a period given
/// there (node.force-quantum or node.latency) wins. Call once at start,
/// before the service is first used; 0 asks for nothing, as a program does
/// that never calls this.
Result AskForPeriod(unsigned frames);
/// An update runs from now on (true) or no more (false). Devices opened
/// meanwhile carry the period AskForPeriod asked for; devices open already
/// keep what they were opened with, so whoever runs the update opens the
/// drum's devices anew at its start and at its end (CarriesPeriod says
/// where that matters).
void UpdateRunning(bool running);
/// Whether devices of `system` ("jack", as ListDevices names it) opened
/// while an update runs carry a period that was asked for.
bool CarriesPeriod(const std::string& system);

/// Tells `notice`, with `context`, on a thread of the service, each time a
/// MIDI system here says that its devices changed: the virtual bus when a
/// device is created or goes, JACK when a port is registered or goes, the
/// ALSA sequencer when a port starts or exits. winmm says nothing, and a
/// device that leaves and comes back at once may not show in a notice, so
/// whoever waits for a device also reads the lists again on its own. A notice must not
/// call back into the service, nor block.
void WatchDevices(void (*notice)(void* context), void* context);
/// Once this returns, `notice` with `context` is not called any more.
void UnwatchDevices(void (*notice)(void* context), void* context);
/// Tells the watchers that the system's devices changed, as the program
/// heard it otherwise (a window's WM_DEVICECHANGE on Windows).
void NoteDevicesChanged();

/// Number of devices. Devices are numbered 0..count-1 in a stable order
/// while the program looks; the list is taken anew when a count is asked.
unsigned InGetNumDevs();
unsigned OutGetNumDevs();
Result InGetDevCaps(unsigned index, DeviceCaps* caps);
Result OutGetDevCaps(unsigned index, DeviceCaps* caps);

/// Opens device `index`; with a callback, every later event reaches it
/// with `context`. Without one the device is opened with no notifications.
/// A device that went away meanwhile is looked for by its name.
Result InOpen(InDevice** device, unsigned index, InCallback callback, void* context);
Result OutOpen(OutDevice** device, unsigned index, OutCallback callback, void* context);

/// Closes a device; call after reset, once its buffers are back (else
/// kStillPlaying). The device is closed for the program even when the
/// system's device will not let go in time: it is then left behind, and
/// Close says so.
Result InClose(InDevice* device);
Result OutClose(OutDevice* device);

Result InPrepareHeader(InDevice* device, Header* header);
Result InUnprepareHeader(InDevice* device, Header* header);
/// Queues a buffer for SysEx input. Buffers fill in the order queued; one
/// returns (LongData) when a SysEx message ends in it or when it is full,
/// through LongError when a status byte breaks the message off. Real-time
/// bytes inside a message come as short messages and stay out of the
/// buffer. SysEx bytes that find no queued buffer are lost.
Result InAddBuffer(InDevice* device, Header* header);
/// Input flows only after start.
Result InStart(InDevice* device);
/// Stops input; every queued buffer is returned (LongData) before it
/// returns; one holding a message cut off by the reset through LongError.
Result InReset(InDevice* device);

Result OutPrepareHeader(OutDevice* device, Header* header);
Result OutUnprepareHeader(OutDevice* device, Header* header);
/// Sends one whole SysEx message (bytesRecorded bytes, or bufferLength when
/// that is 0) without waiting; the buffer stays untouched until Done. A
/// device that does not finish a message in time is reset, and the next
/// message goes on.
Result OutLongMsg(OutDevice* device, Header* header);
/// Stops output; every pending buffer is reported Done before it returns.
Result OutReset(OutDevice* device);

/// Text of a result code in UTF-8, at most `size` bytes with the terminating
/// zero, never a character cut in two: winmm's own on Windows (in the
/// system's language), ours for the codes it does not know. Returns
/// kNoError, or kInvalidParam when the code is unknown.
Result InGetErrorText(Result code, char* text, unsigned size);
Result OutGetErrorText(Result code, char* text, unsigned size);
/// Whether the text of `code` is the MIDI system's own words (winmm's, or
/// what RtMidi said), rather than the service's text for one of its codes.
bool IsSystemWorded(Result code);

}  // namespace Platform::MIDI
