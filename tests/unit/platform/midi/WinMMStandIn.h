#pragma once
// A stand-in for winmm's MIDI functions that behaves as winmm documents
// them, with devices the test names and whose driver it plays: buffers are
// filled and given back in the order queued, with MHDR_DONE set, from a
// thread of the stand-in's; a reset gives every queued buffer back through
// MIM_LONGDATA before it returns; unprepared or still queued headers are
// refused, and so is a close while buffers are queued. It notes every call,
// every refusal, and every call made from inside its callback, which winmm
// forbids.

#include "platform/midi/winmm/WinMM.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::MIDI::Test {

class CWinMMStandIn {
public:
    /// What an output device does with a message it is given.
    enum class Hold {
        None,        ///< plays it out
        UntilReset,  ///< keeps it until a reset gives it back
        Forever,     ///< keeps it even then
    };

    /// Puts itself in winmm's place with these devices; only one at a time.
    CWinMMStandIn(std::vector<std::wstring> inputs, std::vector<std::wstring> outputs);
    /// Brings winmm's own functions back.
    ~CWinMMStandIn();
    CWinMMStandIn(const CWinMMStandIn&) = delete;
    CWinMMStandIn& operator=(const CWinMMStandIn&) = delete;

    /// The driver's side: done on the stand-in's thread, in the order asked,
    /// while the input runs.
    void Receive(unsigned in, UINT msg, DWORD packed);  ///< MIM_DATA, MIM_MOREDATA or MIM_ERROR
    void ReceiveSysEx(unsigned in, std::vector<uint8_t> bytes);
    void BreakSysEx(unsigned in);  ///< the buffer being filled goes back through MIM_LONGERROR
    /// Gives back whatever the device kept (a driver that comes round at last).
    void GiveBack(bool input, unsigned device);
    /// Waits until the thread has done everything asked so far.
    void Settle();

    void KeepBuffersOnReset(unsigned in);
    /// Opens of the device answer `result` (MMSYSERR_ALLOCATED: another
    /// program has it) until it is MMSYSERR_NOERROR again.
    void RefuseOpen(bool input, unsigned device, MMRESULT result);
    void HoldOutput(unsigned out, Hold hold);

    /// The device leaves the list, as a USB device that reboots: the
    /// numbers of those after it shift down; calls on its open handle are
    /// refused with MMSYSERR_NODRIVER (a reset still gives its buffers back
    /// and a close lets go of it). Devices keep the number they had here
    /// (`device`) for the calls of this class whatever their listed number.
    void Unplug(bool input, unsigned device);
    /// A device named `name` joins the end of the list; returns its number
    /// for the calls of this class.
    unsigned Plug(bool input, std::wstring name);
    /// Each message output device `out` plays out is also handed to `sink`,
    /// on the stand-in's thread.
    void SetSink(unsigned out, std::function<void(const std::vector<uint8_t>&)> sink);

    /// The calls a device saw, as "open", "prepare #0", "add #0", "start",
    /// "longdata #0 (2048)", "longerror #1 (3)", "longmsg #0", "done #0",
    /// "reset", "unprepare #0", "close"; headers numbered as first prepared.
    std::vector<std::string> Calls(bool input, unsigned device);
    /// Refused calls, as "midiInClose 65", and calls from inside the
    /// callback, as "midiInAddBuffer inside the callback".
    std::vector<std::string> Refusals();
    DWORD OpenFlags(bool input, unsigned device);
    /// Waits until input device `in` holds `count` queued buffers.
    bool AwaitQueued(unsigned in, size_t count);
    /// Messages an output device played out.
    std::vector<std::vector<uint8_t>> Sent(unsigned out);

private:
    struct CDevice {
        std::wstring name;
        bool open = false;
        DWORD_PTR callback = 0;
        DWORD_PTR instance = 0;
        DWORD flags = 0;
        std::deque<MIDIHDR*> queue;  // input: queued buffers; output: messages not yet done
        bool started = false;
        bool keepOnReset = false;
        MMRESULT openRefusal = MMSYSERR_NOERROR;
        Hold hold = Hold::None;
        std::map<const MIDIHDR*, Hold> holds;  // of each message, as given
        std::vector<std::string> calls;
        std::map<const MIDIHDR*, int> numbers;
        std::vector<std::vector<uint8_t>> sent;
        bool unplugged = false;
        std::function<void(const std::vector<uint8_t>&)> sink;
    };
    struct CFunctionsOf;
    friend struct CFunctionsOf;

    CDevice* Device(bool input, uintptr_t handle);  // m_lock held
    // The device listed as number `id` now, or -1 (m_lock held).
    int Listed(bool input, UINT_PTR id) const;
    void Log(CDevice& device, const std::string& call, const MIDIHDR* header = nullptr, bool bytes = false);
    MMRESULT Refuse(const char* function, MMRESULT result);  // m_lock held
    void Enter(const char* function);                        // m_lock held
    // Enter, and the open device of `handle`, else the refusal noted.
    CDevice* Entered(const char* function, bool input, uintptr_t handle);
    void Call(bool input, unsigned index, UINT msg, DWORD_PTR p1);
    void PlayOut(unsigned out);  // the driver thread plays the oldest message
    void Post(std::function<void()> task);
    void Run();
    // Takes what the device gives back, or `all` it has (m_lock held), and
    // calls back for each.
    void GiveBackAll(bool input, unsigned index, std::unique_lock<std::mutex>& lock, bool all);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<CDevice> m_in;
    std::deque<CDevice> m_out;
    std::vector<std::string> m_refusals;

    std::mutex m_taskLock;
    std::condition_variable m_taskChanged;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_driver;
};

}  // namespace Platform::MIDI::Test
