#pragma once
// A stand-in for winmm's MIDI functions that behaves as winmm documents
// them, with devices the test names and whose driver it plays: buffers are
// filled and given back in the order queued, with MHDR_DONE set, from a
// thread of the stand-in's; a reset gives every queued buffer back through
// MIM_LONGDATA before it returns; unprepared or still queued headers are
// refused, and so is a close while buffers are queued. It notes every call,
// every refusal, and every call made from inside its callback, which winmm
// forbids.
//
// It can also play Windows 11's MIDI service, which winmm goes through
// there: a device opens for several handles (programs) at once, each
// hearing all its input, and SysEx reaches a handle in fragments rather
// than a buffer a message.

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
    /// for every handle of the device whose input runs.
    void Receive(unsigned in, UINT msg, DWORD packed);  ///< MIM_DATA, MIM_MOREDATA or MIM_ERROR
    /// SysEx bytes: a buffer goes back when full or at the message's 0xF7;
    /// in fragments (Fragment), whenever a fragment is in. Bytes that find
    /// no queued buffer are lost (noted as "lost (N)").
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
    /// Closes of the device answer `result` (MIDIERR_STILLPLAYING, as a
    /// driver whose device left may keep saying) until it is
    /// MMSYSERR_NOERROR again.
    void RefuseClose(bool input, unsigned device, MMRESULT result);
    void HoldOutput(unsigned out, Hold hold);
    /// The `nth` message sent to output `out` from now on (0: the next) is
    /// refused with `result`, as the MIDI service refuses a message it
    /// gave up on (E_ABORT).
    void RefuseLongMsg(unsigned out, unsigned nth, MMRESULT result);

    /// The device leaves the list, as a USB device that reboots: the
    /// numbers of those after it shift down; calls on its open handles are
    /// refused with MMSYSERR_NODRIVER, and their queued input buffers come
    /// back (MIM_LONGDATA) with what they held (a reset still gives back
    /// what is left and a close lets go of the handle). Devices keep the
    /// number they had here (`device`) for the calls of this class whatever
    /// their listed number.
    void Unplug(bool input, unsigned device);
    /// The handles open on the device now go stale while it stays: what
    /// they send or queue is refused with MMSYSERR_INVALHANDLE; a reset and
    /// a close still work, and a new open gets a handle that works.
    void Stale(bool input, unsigned device);
    /// A device named `name` joins the end of the list; returns its number
    /// for the calls of this class.
    unsigned Plug(bool input, std::wstring name);
    /// Each message output device `out` plays out is also handed to `sink`,
    /// on the stand-in's thread.
    void SetSink(unsigned out, std::function<void(const std::vector<uint8_t>&)> sink);

    /// Windows 11's MIDI service: from now on a device opens for any number
    /// of handles at once, never answering MMSYSERR_ALLOCATED.
    void ShareDevices();
    /// SysEx for input `in` from now on comes in fragments of these sizes
    /// in turn, each in a buffer of its own whether or not it holds an 0xF7
    /// (it may hold the end of one message and the start of the next); the
    /// last of what one ReceiveSysEx brings may be shorter.
    void Fragment(unsigned in, std::vector<size_t> sizes);
    /// Another program that shares the device plays `bytes` out on it; they
    /// reach the sink, on the stand-in's thread.
    void SendFromAnotherProgram(unsigned out, std::vector<uint8_t> bytes);

    /// The calls a device saw, as "open", "prepare #0", "add #0", "start",
    /// "longdata #0 (2048)", "longerror #1 (3)", "longmsg #0", "done #0",
    /// "reset", "unprepare #0", "close"; headers numbered as first prepared.
    /// Calls on every handle of the device, in order.
    std::vector<std::string> Calls(bool input, unsigned device);
    /// Refused calls, as "midiInClose 65", and calls from inside the
    /// callback, as "midiInAddBuffer inside the callback".
    std::vector<std::string> Refusals();
    /// Of the handle that opened the device last.
    DWORD OpenFlags(bool input, unsigned device);
    /// Handles open on the device now.
    size_t OpenHandles(bool input, unsigned device);
    /// Waits until the handles of input device `in` hold `count` queued
    /// buffers together.
    bool AwaitQueued(unsigned in, size_t count);
    /// Messages an output device played out, from every handle.
    std::vector<std::vector<uint8_t>> Sent(unsigned out);

private:
    struct CDevice {
        std::wstring name;
        bool keepOnReset = false;
        MMRESULT openRefusal = MMSYSERR_NOERROR;
        MMRESULT closeRefusal = MMSYSERR_NOERROR;
        Hold hold = Hold::None;
        std::map<unsigned, MMRESULT> longMsgRefusals;  // by the number of the message
        unsigned longMsgs = 0;                         // messages given so far
        std::vector<std::string> calls;
        std::map<const MIDIHDR*, int> numbers;
        std::vector<std::vector<uint8_t>> sent;
        bool unplugged = false;
        std::function<void(const std::vector<uint8_t>&)> sink;
        std::vector<size_t> fragments;
        size_t nextFragment = 0;
        DWORD lastFlags = 0;
    };
    // One open of a device: what winmm calls a handle.
    struct CHandle {
        bool input = false;
        unsigned device = 0;
        bool open = true;
        bool stale = false;
        DWORD_PTR callback = 0;
        DWORD_PTR instance = 0;
        std::deque<MIDIHDR*> queue;  // input: queued buffers; output: messages not yet done
        bool started = false;
        std::map<const MIDIHDR*, Hold> holds;  // of each message, as given
        unsigned calling = 0;                  // callbacks in progress
    };
    struct CFunctionsOf;
    friend struct CFunctionsOf;

    std::deque<CDevice>& Devices(bool input) { return input ? m_in : m_out; }
    CHandle* Handle(bool input, uintptr_t handle);  // an open one, else null (m_lock held)
    uintptr_t HandleOf(const CHandle& handle) const;
    // The open handles of a device (m_lock held).
    std::vector<CHandle*> HandlesOf(bool input, unsigned device);
    // The device listed as number `id` now, or -1 (m_lock held).
    int Listed(bool input, UINT_PTR id) const;
    void Log(CDevice& device, const std::string& call, const MIDIHDR* header = nullptr, bool bytes = false);
    MMRESULT Refuse(const char* function, MMRESULT result);  // m_lock held
    void Enter(const char* function);                        // m_lock held
    // Enter, and the open handle, else the refusal noted.
    CHandle* Entered(const char* function, bool input, uintptr_t handle);
    void Call(CHandle& handle, UINT msg, DWORD_PTR p1);
    void PlayOut(CHandle* handle);  // the driver thread plays the handle's oldest message
    void Post(std::function<void()> task);
    void Run();
    // Takes what the handle gives back, or `all` it has (m_lock held), and
    // calls back for each.
    void GiveBackAll(CHandle& handle, std::unique_lock<std::mutex>& lock, bool all);
    // Returns the handle's oldest buffer (m_lock held by `lock`).
    void ReturnBuffer(CHandle& handle, std::unique_lock<std::mutex>& lock, UINT msg);
    // Lays `bytes` into the handle's buffers (m_lock held by `lock`).
    void Fill(CHandle& handle, const std::vector<uint8_t>& bytes, std::unique_lock<std::mutex>& lock);
    void FillInFragments(CHandle& handle, const std::vector<uint8_t>& bytes,
                         std::unique_lock<std::mutex>& lock);
    void Played(CDevice& device, std::vector<uint8_t> bytes, std::unique_lock<std::mutex>& lock);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<CDevice> m_in;
    std::deque<CDevice> m_out;
    std::deque<CHandle> m_handles;  // every handle ever opened, closed ones too
    bool m_shared = false;
    std::vector<std::string> m_refusals;

    std::mutex m_taskLock;
    std::condition_variable m_taskChanged;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_driver;
};

}  // namespace Platform::MIDI::Test
