/*
 * Plays winmm's MIDI functions for tests. A table of static functions, installed by the
 * constructor, checks each call against per-device and per-handle state guarded by m_lock. A
 * single driver thread runs posted tasks in order: it plays messages out, fills input buffers and
 * hands buffers back. Callbacks are always made with m_lock released, because Call takes the lock
 * itself. Handles live in a deque that only grows, so pointers to them stay valid across those
 * unlocks and a handle's number (its index plus kHandles) is never reused.
 */
#include "WinMMStandIn.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace Platform::MIDI::Test {

namespace {

// The only route from the table's functions to an instance. It is set at the end of the
// constructor and cleared at the end of the destructor.
CWinMMStandIn* g_standIn = nullptr;
// Set by Call while a callback runs on this thread, so that Enter can note table calls made from
// inside it. It is thread_local because callbacks run both on the caller's thread and on the
// driver thread.
thread_local bool t_inCallback = false;

// Handles are numbered from here in the order opened, never used twice.
constexpr uintptr_t kHandles = 0x1000;

using InProc = void(CALLBACK*)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using OutProc = void(CALLBACK*)(HMIDIOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// winmm's W forms: `size` counts UTF-16 units. One text is localised, as a
// German Windows words it.
MMRESULT ErrorText(MMRESULT code, LPWSTR text, UINT size, const wchar_t* side)
{
    // A size of zero leaves no room even for the terminating zero.
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    std::wstring words;
    switch (code) {
    case MMSYSERR_ALLOCATED: words = L"stand-in: Ger\u00E4t belegt"; break;
    case MIDIERR_STILLPLAYING: words = L"stand-in: buffers still queued"; break;
    case MMSYSERR_NODRIVER: words = L"stand-in: no driver"; break;
    // Any other code returns without touching `text`.
    default: return MMSYSERR_BADERRNUM;
    }
    words += side;
    // Cuts the words short to leave room for the zero: with size 10, at most 9 units are copied
    // and text[9] ends them.
    const size_t n = std::min<size_t>(words.size(), size - 1);
    std::wmemcpy(text, words.data(), n);
    text[n] = L'\0';
    return MMSYSERR_NOERROR;
}

}  // namespace

// The functions winmm's table points at; each finds the one stand-in.
struct CWinMMStandIn::CFunctionsOf {
    // Dereferences g_standIn without a check, so the table may only be in use between the
    // constructor and the destructor.
    static CWinMMStandIn& S() { return *g_standIn; }

    template <bool input>
    static UINT WINAPI GetNumDevs()
    {
        std::lock_guard lock(S().m_lock);
        S().Enter(input ? "midiInGetNumDevs" : "midiOutGetNumDevs");
        const std::deque<CDevice>& devices = S().Devices(input);
        // Counts only devices still plugged, which matches the numbering Listed uses, so an unplug
        // lowers the count by one.
        return static_cast<UINT>(
            std::count_if(devices.begin(), devices.end(), [](const CDevice& d) { return !d.unplugged; }));
    }

    template <bool input, class Caps>
    static MMRESULT WINAPI GetDevCaps(UINT_PTR id, Caps* caps, UINT size)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        const char* function = input ? "midiInGetDevCapsW" : "midiOutGetDevCapsW";
        s.Enter(function);
        // Ids count listed devices only. An unknown id answers BADDEVICEID without a note in
        // m_refusals.
        const int listed = s.Listed(input, id);
        if (listed < 0)
            return MMSYSERR_BADDEVICEID;
        if (!caps || size < sizeof *caps)
            return s.Refuse(function, MMSYSERR_INVALPARAM);
        *caps = Caps{};
        // A careless driver's name of MAXPNAMELEN units comes without its zero.
        const std::wstring& name = s.Devices(input)[static_cast<size_t>(listed)].name;
        // Caps{} zeroed the struct first, so a shorter name keeps its terminator: a 5-unit name
        // copies 5 units and szPname[5] stays zero.
        std::copy_n(name.begin(), std::min<size_t>(name.size(), MAXPNAMELEN), caps->szPname);
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Open(Handle* handle, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
    {
        CWinMMStandIn& s = S();
        CHandle* opened = nullptr;
        {
            std::lock_guard lock(s.m_lock);
            const char* function = input ? "midiInOpen" : "midiOutOpen";
            s.Enter(function);
            const int listed = s.Listed(input, id);
            if (listed < 0)
                return MMSYSERR_BADDEVICEID;
            const auto index = static_cast<unsigned>(listed);
            CDevice& device = s.Devices(input)[index];
            // Without ShareDevices, a device with any handle open refuses a second open. This is
            // checked before RefuseOpen's answer and before the arguments, and it is not noted.
            if (!s.m_shared && !s.HandlesOf(input, index).empty())
                return MMSYSERR_ALLOCATED;
            if (device.openRefusal != MMSYSERR_NOERROR)
                return device.openRefusal;
            // Only function callbacks are served, because Call invokes `callback` as a function
            // pointer.
            if (!handle || (flags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION || !callback)
                return s.Refuse(function, MMSYSERR_INVALFLAG);
            // emplace_back on a deque leaves earlier elements in place, so `opened` stays valid
            // once the lock is dropped below.
            opened = &s.m_handles.emplace_back();
            opened->input = input;
            opened->device = index;
            opened->callback = callback;
            opened->instance = instance;
            // Only the flags of the most recent open are kept, for OpenFlags.
            device.lastFlags = flags;
            s.Log(device, "open");
            *handle = reinterpret_cast<Handle>(s.HandleOf(*opened));
        }
        // Runs with m_lock released, because Call takes it itself.
        s.Call(*opened, input ? MIM_OPEN : MOM_OPEN, 0);  // on the caller's thread, as winmm does
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Close(Handle handle)
    {
        CWinMMStandIn& s = S();
        CHandle* closing = nullptr;
        {
            std::lock_guard lock(s.m_lock);
            const char* function = input ? "midiInClose" : "midiOutClose";
            // Entered has already noted an unknown or closed handle as refused.
            closing = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
            if (!closing)
                return MMSYSERR_INVALHANDLE;
            CDevice& device = s.Devices(input)[closing->device];
            // RefuseClose's answer comes first; such a close leaves the handle open and its
            // buffers queued.
            if (device.closeRefusal != MMSYSERR_NOERROR)
                return device.closeRefusal;
            // An unplugged device lets go even with buffers queued. The clear below drops them
            // without any callback.
            if (!closing->queue.empty() && !device.unplugged)
                return s.Refuse(function, MIDIERR_STILLPLAYING);
            closing->queue.clear();
            s.Log(device, "close");
        }
        // The close message goes out while `open` is still true, because Call returns at once for
        // a closed handle.
        s.Call(*closing, input ? MIM_CLOSE : MOM_CLOSE, 0);
        std::unique_lock lock(s.m_lock);
        // From here on, Handle and HandlesOf skip this handle. Call's decrement notifies
        // m_changed, which wakes the wait below.
        closing->open = false;
        closing->started = false;
        // A callback on the driver's thread ends before the close returns.
        s.m_changed.wait(lock, [&] { return closing->calling == 0; });
        return MMSYSERR_NOERROR;
    }

    // Why a call that uses the device is refused, if it is: the device
    // left, or the handle went stale.
    static MMRESULT Unusable(CWinMMStandIn& s, const CHandle& handle)
    {
        // An unplugged device outranks a stale handle: a handle that is both gets
        // MMSYSERR_NODRIVER. Neither answer is noted.
        if (s.Devices(handle.input)[handle.device].unplugged)
            return MMSYSERR_NODRIVER;
        return handle.stale ? MMSYSERR_INVALHANDLE : MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Prepare(Handle handle, LPMIDIHDR header, UINT size)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        const char* function = input ? "midiInPrepareHeader" : "midiOutPrepareHeader";
        CHandle* h = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
        if (!h)
            return MMSYSERR_INVALHANDLE;
        // The header must have exactly MIDIHDR's size, data and a non-zero length. Preparing the
        // same header twice is accepted.
        if (!header || size != sizeof *header || !header->lpData || header->dwBufferLength == 0)
            return s.Refuse(function, MMSYSERR_INVALPARAM);
        if (MMRESULT refused = Unusable(s, *h))
            return refused;
        header->dwFlags |= MHDR_PREPARED;
        s.Log(s.Devices(input)[h->device], "prepare", header);
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Unprepare(Handle handle, LPMIDIHDR header, UINT size)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        const char* function = input ? "midiInUnprepareHeader" : "midiOutUnprepareHeader";
        CHandle* h = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
        if (!h)
            return MMSYSERR_INVALHANDLE;
        if (!header || size != sizeof *header)
            return s.Refuse(function, MMSYSERR_INVALPARAM);
        // Only an unplug refuses here; a stale handle may still unprepare.
        if (s.Devices(input)[h->device].unplugged)
            return MMSYSERR_NODRIVER;
        // A queued header, including one a held output keeps, cannot be unprepared until it comes
        // back.
        if (header->dwFlags & MHDR_INQUEUE)
            return s.Refuse(function, MIDIERR_STILLPLAYING);
        header->dwFlags &= ~DWORD{MHDR_PREPARED};
        s.Log(s.Devices(input)[h->device], "unprepare", header);
        return MMSYSERR_NOERROR;
    }

    // midiInAddBuffer and midiOutLongMsg: the header joins the handle's queue.
    template <bool input, class Handle>
    static MMRESULT WINAPI Enqueue(Handle handle, LPMIDIHDR header, UINT size)
    {
        CWinMMStandIn& s = S();
        CHandle* h = nullptr;
        {
            std::lock_guard lock(s.m_lock);
            const char* function = input ? "midiInAddBuffer" : "midiOutLongMsg";
            h = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
            if (!h)
                return MMSYSERR_INVALHANDLE;
            if (!header || size != sizeof *header)
                return s.Refuse(function, MMSYSERR_INVALPARAM);
            if (MMRESULT refused = Unusable(s, *h))
                return refused;
            if (!(header->dwFlags & MHDR_PREPARED))
                return s.Refuse(function, MIDIERR_UNPREPARED);
            if (header->dwFlags & MHDR_INQUEUE)
                return s.Refuse(function, MIDIERR_STILLPLAYING);
            CDevice& device = s.Devices(input)[h->device];
            if (!input) {
                // longMsgs counts every output message that gets this far, refused ones included.
                // After three messages, RefuseLongMsg(out, 0, r) sets key 3, so the fourth call
                // returns r without queuing.
                const auto refusal = device.longMsgRefusals.find(device.longMsgs++);
                if (refusal != device.longMsgRefusals.end())
                    return refusal->second;
            }
            header->dwFlags = (header->dwFlags | MHDR_INQUEUE) & ~DWORD{MHDR_DONE};
            // An input buffer starts empty; Fill and FillInFragments append at dwBytesRecorded.
            if (input)
                header->dwBytesRecorded = 0;
            h->queue.push_back(header);
            s.Log(device, input ? "add" : "longmsg", header);
            if (input)
                return MMSYSERR_NOERROR;
            // The hold in force now stays with the message, so a later HoldOutput leaves messages
            // already queued as they were.
            h->holds[header] = device.hold;
            if (device.hold != Hold::None)
                return MMSYSERR_NOERROR;
        }
        // Posted after the lock is dropped. PlayOut takes the oldest unheld message, which need
        // not be this header.
        s.Post([&s, h] { s.PlayOut(h); });
        return MMSYSERR_NOERROR;
    }

    static MMRESULT WINAPI InStart(HMIDIIN handle)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        CHandle* h = s.Entered("midiInStart", true, reinterpret_cast<uintptr_t>(handle));
        if (!h)
            return MMSYSERR_INVALHANDLE;
        if (MMRESULT refused = Unusable(s, *h))
            return refused;
        // Only started handles get bytes or short messages. Fill logs losses only for started
        // handles, so bytes that arrive before the start vanish unlogged.
        h->started = true;
        s.Log(s.m_in[h->device], "start");
        return MMSYSERR_NOERROR;
    }

    // Every queued buffer comes back before the call returns, on the
    // caller's thread; a device that keeps its buffers keeps them.
    template <bool input, class Handle>
    static MMRESULT WINAPI Reset(Handle handle)
    {
        CWinMMStandIn& s = S();
        std::unique_lock lock(s.m_lock);
        const char* function = input ? "midiInReset" : "midiOutReset";
        CHandle* h = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
        if (!h)
            return MMSYSERR_INVALHANDLE;
        CDevice& device = s.Devices(input)[h->device];
        // The handle stops first, so no new bytes arrive while buffers go back.
        h->started = false;
        s.Log(device, "reset");
        // With KeepBuffersOnReset, an input's buffers stay queued and the reset answers success
        // even on an unplugged device.
        if (input && device.keepOnReset)
            return MMSYSERR_NOERROR;
        const bool unplugged = device.unplugged;
        // With all=false, an output keeps only messages held Forever; everything else comes back,
        // each with its callback, before Reset returns.
        s.GiveBackAll(*h, lock, false);
        // `unplugged` was read before GiveBackAll dropped the lock.
        return unplugged ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    }

    static MMRESULT WINAPI InErrorText(MMRESULT code, LPWSTR text, UINT size)
    {
        return ErrorText(code, text, size, L" (in)");
    }
    static MMRESULT WINAPI OutErrorText(MMRESULT code, LPWSTR text, UINT size)
    {
        return ErrorText(code, text, size, L" (out)");
    }

    static const Detail::WinMM::CFunctions kTable;
};

// Entries are assigned by position, so their order must follow the member order of
// Detail::WinMM::CFunctions.
const Detail::WinMM::CFunctions CWinMMStandIn::CFunctionsOf::kTable = {
    &GetNumDevs<true>,
    &GetDevCaps<true, MIDIINCAPSW>,
    &Open<true, HMIDIIN>,
    &Close<true, HMIDIIN>,
    &Prepare<true, HMIDIIN>,
    &Unprepare<true, HMIDIIN>,
    &Enqueue<true, HMIDIIN>,
    &InStart,
    &Reset<true, HMIDIIN>,
    &InErrorText,
    &GetNumDevs<false>,
    &GetDevCaps<false, MIDIOUTCAPSW>,
    &Open<false, HMIDIOUT>,
    &Close<false, HMIDIOUT>,
    &Prepare<false, HMIDIOUT>,
    &Unprepare<false, HMIDIOUT>,
    &Enqueue<false, HMIDIOUT>,
    &Reset<false, HMIDIOUT>,
    &OutErrorText,
};

CWinMMStandIn::CWinMMStandIn(std::vector<std::wstring> inputs, std::vector<std::wstring> outputs)
{
    if (g_standIn)
        throw std::logic_error("one winmm stand-in at a time");
    for (std::wstring& name : inputs)
        m_in.emplace_back().name = std::move(name);
    for (std::wstring& name : outputs)
        m_out.emplace_back().name = std::move(name);
    // The driver thread starts before the table is installed; until a task is posted, it only
    // waits.
    m_driver = std::thread([this] { Run(); });
    g_standIn = this;
    Detail::WinMM::UseFunctions(&CFunctionsOf::kTable);
}

CWinMMStandIn::~CWinMMStandIn()
{
    // The table is withdrawn before the driver stops. Run checks m_stop before its queue, so tasks
    // still posted at this point are never run.
    Detail::WinMM::UseFunctions(nullptr);
    {
        std::lock_guard lock(m_taskLock);
        m_stop = true;
    }
    m_taskChanged.notify_all();
    m_driver.join();
    g_standIn = nullptr;
}

uintptr_t CWinMMStandIn::HandleOf(const CHandle& handle) const
{
    // A linear search by address. The number is the position in m_handles plus kHandles, so the
    // third handle opened is 0x1002. A handle not in the deque gives 0.
    for (size_t i = 0; i < m_handles.size(); ++i)
        if (&m_handles[i] == &handle)
            return kHandles + i;
    return 0;
}

CWinMMStandIn::CHandle* CWinMMStandIn::Handle(bool input, uintptr_t handle)
{
    // Rejects numbers below kHandles or past the last handle opened, without indexing.
    if (handle < kHandles || handle - kHandles >= m_handles.size())
        return nullptr;
    CHandle& h = m_handles[handle - kHandles];
    // A closed handle, or one of the other direction, counts as unknown.
    return h.open && h.input == input ? &h : nullptr;
}

std::vector<CWinMMStandIn::CHandle*> CWinMMStandIn::HandlesOf(bool input, unsigned device)
{
    std::vector<CHandle*> handles;
    for (CHandle& h : m_handles)
        if (h.open && h.input == input && h.device == device)
            handles.push_back(&h);
    return handles;
}

int CWinMMStandIn::Listed(bool input, UINT_PTR id) const
{
    const std::deque<CDevice>& devices = input ? m_in : m_out;
    // Counts only plugged devices. With A, B (unplugged) and C, id 1 skips B and returns C's index
    // 2; ids past the end give -1.
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].unplugged)
            continue;
        if (id == 0)
            return static_cast<int>(i);
        --id;
    }
    return -1;
}

void CWinMMStandIn::Unplug(bool input, unsigned device)
{
    {
        std::lock_guard lock(m_lock);
        Devices(input)[device].unplugged = true;
    }
    // Outputs only change state here; their queued messages wait for a reset or a close.
    if (!input)
        return;
    // The driver hands back what it holds as the device goes.
    Post([this, device] {
        std::unique_lock lock(m_lock);
        for (CHandle* h : HandlesOf(true, device))
            while (!h->queue.empty())
                ReturnBuffer(*h, lock, MIM_LONGDATA);
    });
}

void CWinMMStandIn::Stale(bool input, unsigned device)
{
    std::lock_guard lock(m_lock);
    // Only handles open now are marked; a handle opened later works.
    for (CHandle* h : HandlesOf(input, device))
        h->stale = true;
}

unsigned CWinMMStandIn::Plug(bool input, std::wstring name)
{
    std::lock_guard lock(m_lock);
    std::deque<CDevice>& devices = Devices(input);
    // Appended, so existing devices keep their numbers here while their listed numbers may shift.
    devices.emplace_back().name = std::move(name);
    return static_cast<unsigned>(devices.size() - 1);
}

void CWinMMStandIn::SetSink(unsigned out, std::function<void(const std::vector<uint8_t>&)> sink)
{
    std::lock_guard lock(m_lock);
    // A sink that Played has already copied for a message in flight still runs after this returns;
    // Settle waits for it.
    m_out[out].sink = std::move(sink);
}

void CWinMMStandIn::ShareDevices()
{
    std::lock_guard lock(m_lock);
    m_shared = true;
}

void CWinMMStandIn::Fragment(unsigned in, std::vector<size_t> sizes)
{
    // Zero sizes are dropped: a zero-size fragment consumes no bytes, and a list of only zeros
    // would never end FillInFragments' loop. An empty list sends input back through Fill.
    std::erase(sizes, size_t{0});
    std::lock_guard lock(m_lock);
    m_in[in].fragments = std::move(sizes);
    // The cycle restarts at the first size.
    m_in[in].nextFragment = 0;
}

void CWinMMStandIn::SendFromAnotherProgram(unsigned out, std::vector<uint8_t> bytes)
{
    Post([this, out, bytes = std::move(bytes)] {
        std::unique_lock lock(m_lock);
        // Recorded and passed to the sink as a played message, with no handle and no MOM_DONE.
        Played(m_out[out], bytes, lock);
    });
}

void CWinMMStandIn::Log(CDevice& device, const std::string& call, const MIDIHDR* header, bool bytes)
{
    std::string entry = call;
    if (header) {
        // emplace keeps an existing number, so each device numbers a header once, in the order
        // first seen: the first header is #0 and the next new one #1.
        auto [at, added] = device.numbers.emplace(header, static_cast<int>(device.numbers.size()));
        entry += " #" + std::to_string(at->second);
        // With `bytes`, the entry adds dwBytesRecorded, as in "longdata #0 (3)".
        if (bytes)
            entry += " (" + std::to_string(header->dwBytesRecorded) + ")";
    }
    device.calls.push_back(std::move(entry));
    // Wakes AwaitQueued and Close, whose conditions change alongside log entries.
    m_changed.notify_all();
}

MMRESULT CWinMMStandIn::Refuse(const char* function, MMRESULT result)
{
    m_refusals.push_back(std::string(function) + " " + std::to_string(result));
    return result;
}

void CWinMMStandIn::Enter(const char* function)
{
    // Only notes the call; it still goes on to do its work.
    if (t_inCallback)
        m_refusals.push_back(std::string(function) + " inside the callback");
}

CWinMMStandIn::CHandle* CWinMMStandIn::Entered(const char* function, bool input, uintptr_t handle)
{
    Enter(function);
    CHandle* h = Handle(input, handle);
    // The caller returns MMSYSERR_INVALHANDLE itself; this only notes it.
    if (!h)
        Refuse(function, MMSYSERR_INVALHANDLE);
    return h;
}

void CWinMMStandIn::Call(CHandle& handle, UINT msg, DWORD_PTR p1)
{
    DWORD_PTR callback = 0, instance = 0;
    uintptr_t number = 0;
    {
        std::lock_guard lock(m_lock);
        if (!handle.open)
            return;  // winmm calls no one back once the close has returned
        // `calling` counts this callback so that Close can wait for it. `callback` and `instance`
        // are copied because the lock is dropped before the call.
        ++handle.calling;
        callback = handle.callback;
        instance = handle.instance;
        number = HandleOf(handle);
    }
    // The previous flag is restored rather than cleared, so a nested callback on the same thread
    // leaves the outer one marked.
    const bool outer = t_inCallback;
    t_inCallback = true;
    if (handle.input)
        reinterpret_cast<InProc>(callback)(reinterpret_cast<HMIDIIN>(number), msg, instance, p1, 0);
    else
        reinterpret_cast<OutProc>(callback)(reinterpret_cast<HMIDIOUT>(number), msg, instance, p1, 0);
    t_inCallback = outer;
    std::lock_guard lock(m_lock);
    --handle.calling;
    m_changed.notify_all();
}

void CWinMMStandIn::GiveBackAll(CHandle& handle, std::unique_lock<std::mutex>& lock, bool all)
{
    CDevice& device = Devices(handle.input)[handle.device];
    std::deque<MIDIHDR*> back, kept;
    for (MIDIHDR* header : handle.queue)
        (all || handle.input || handle.holds[header] != Hold::Forever ? back : kept).push_back(header);
    handle.queue.swap(kept);
    for (MIDIHDR* header : back) {
        header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
        Log(device, handle.input ? "longdata" : "done", header, handle.input);
    }
    // Flags and the log are updated for every buffer before the first callback; the callbacks then
    // run unlocked, in queue order.
    lock.unlock();
    for (MIDIHDR* header : back)
        Call(handle, handle.input ? MIM_LONGDATA : MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
}

void CWinMMStandIn::ReturnBuffer(CHandle& handle, std::unique_lock<std::mutex>& lock, UINT msg)
{
    // Precondition: the queue is not empty; every caller checks or loops on it.
    MIDIHDR* header = handle.queue.front();
    handle.queue.pop_front();
    header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
    // Logs on m_in, so this serves input handles only.
    Log(m_in[handle.device], msg == MIM_LONGERROR ? "longerror" : "longdata", header, true);
    lock.unlock();
    Call(handle, msg, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
}

void CWinMMStandIn::Fill(CHandle& handle, const std::vector<uint8_t>& bytes,
                         std::unique_lock<std::mutex>& lock)
{
    size_t lost = 0;
    for (uint8_t byte : bytes) {
        // Checked byte by byte, because ReturnBuffer drops the lock and a callback may close,
        // reset or queue buffers in between.
        if (!handle.open || !handle.started || handle.queue.empty()) {
            ++lost;  // nowhere to put it: lost, as with winmm
            continue;
        }
        MIDIHDR* header = handle.queue.front();
        header->lpData[header->dwBytesRecorded++] = static_cast<char>(byte);
        // A buffer goes back when full or at 0xF7. With 4-byte buffers, F0 01 02 03 04 F7 fills
        // one buffer with F0 01 02 03 and the next with 04 F7.
        if (header->dwBytesRecorded == header->dwBufferLength || byte == 0xF7)
            ReturnBuffer(handle, lock, MIM_LONGDATA);
    }
    // A started handle that had no buffer logs a single line for the whole call.
    if (lost != 0 && handle.open && handle.started)
        Log(m_in[handle.device], "lost (" + std::to_string(lost) + ")");
}

void CWinMMStandIn::FillInFragments(CHandle& handle, const std::vector<uint8_t>& bytes,
                                    std::unique_lock<std::mutex>& lock)
{
    CDevice& device = m_in[handle.device];
    size_t lost = 0;
    for (size_t at = 0; at < bytes.size();) {
        // Sizes cycle through the device's list. With sizes {3} and 7 bytes, fragments of 3, 3 and
        // 1 go back in three buffers.
        const size_t size = device.fragments[device.nextFragment];
        device.nextFragment = (device.nextFragment + 1) % device.fragments.size();
        const size_t end = std::min(bytes.size(), at + size);
        while (at < end) {
            if (!handle.open || !handle.started || handle.queue.empty()) {
                // With nowhere to put them, the rest of the fragment's bytes are lost, and the
                // next fragment starts afresh.
                lost += end - at;
                at = end;
                break;
            }
            MIDIHDR* header = handle.queue.front();
            // A fragment larger than the free room spans buffers: the full buffer goes back and
            // the fragment continues in the next one.
            const size_t n = std::min<size_t>(end - at, header->dwBufferLength - header->dwBytesRecorded);
            std::memcpy(header->lpData + header->dwBytesRecorded, bytes.data() + at, n);
            header->dwBytesRecorded += static_cast<DWORD>(n);
            at += n;
            // A buffer goes back at the end of the fragment even when it is not full.
            if (at == end || header->dwBytesRecorded == header->dwBufferLength)
                ReturnBuffer(handle, lock, MIM_LONGDATA);
        }
    }
    if (lost != 0 && handle.open && handle.started)
        Log(device, "lost (" + std::to_string(lost) + ")");
}

void CWinMMStandIn::Played(CDevice& device, std::vector<uint8_t> bytes, std::unique_lock<std::mutex>& lock)
{
    // Recorded before the sink runs, so by the time the sink sees the message, Sent already holds
    // it.
    device.sent.push_back(bytes);
    const auto sink = device.sink;
    lock.unlock();
    if (sink)
        sink(bytes);
    lock.lock();
}

void CWinMMStandIn::PlayOut(CHandle* handle)
{
    // A device takes its time to play a message out: long after the send
    // has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::unique_lock lock(m_lock);
    const auto next = std::find_if(handle->queue.begin(), handle->queue.end(),
                                   [&](MIDIHDR* header) { return handle->holds[header] == Hold::None; });
    if (next == handle->queue.end())
        return;  // a reset took it
    MIDIHDR* header = *next;
    handle->queue.erase(next);
    CDevice& device = m_out[handle->device];
    header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
    Log(device, "done", header);
    // The whole buffer, dwBufferLength bytes, is played out.
    const std::vector<uint8_t> played(header->lpData, header->lpData + header->dwBufferLength);
    // Out on the wire before the program hears it is done: a test that
    // waited for the done sees what was played.
    Played(device, played, lock);
    lock.unlock();
    Call(*handle, MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
}

void CWinMMStandIn::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_taskLock);
        m_tasks.push_back(std::move(task));
    }
    m_taskChanged.notify_all();
}

void CWinMMStandIn::Run()
{
    std::unique_lock lock(m_taskLock);
    for (;;) {
        m_taskChanged.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        // Stopping wins over pending tasks, which are left unrun.
        if (m_stop)
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // m_busy covers the task while m_taskLock is released, so Settle does not take an empty
        // queue for done while a task still runs.
        m_busy = true;
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_taskChanged.notify_all();
    }
}

void CWinMMStandIn::Settle()
{
    std::unique_lock lock(m_taskLock);
    m_taskChanged.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void CWinMMStandIn::Receive(unsigned in, UINT msg, DWORD packed)
{
    Post([this, in, msg, packed] {
        // Handles started when the task runs get the message, each through Call with the lock
        // released; `packed` goes as dwParam1.
        std::vector<CHandle*> running;
        {
            std::lock_guard lock(m_lock);
            for (CHandle* h : HandlesOf(true, in))
                if (h->started)
                    running.push_back(h);
        }
        for (CHandle* h : running)
            Call(*h, msg, packed);
    });
}

void CWinMMStandIn::ReceiveSysEx(unsigned in, std::vector<uint8_t> bytes)
{
    Post([this, in, bytes = std::move(bytes)] {
        std::unique_lock lock(m_lock);
        // Each handle gets the same fragments.
        const size_t first = m_in[in].nextFragment;
        for (CHandle* h : HandlesOf(true, in)) {
            if (m_in[in].fragments.empty()) {
                // Every open handle gets all the bytes; Fill counts as lost what finds no buffer
                // or no started handle.
                Fill(*h, bytes, lock);
                continue;
            }
            m_in[in].nextFragment = first;
            FillInFragments(*h, bytes, lock);
        }
    });
}

void CWinMMStandIn::BreakSysEx(unsigned in)
{
    Post([this, in] {
        std::unique_lock lock(m_lock);
        // The front buffer goes back even if it is empty, with whatever it recorded.
        for (CHandle* h : HandlesOf(true, in))
            if (!h->queue.empty())
                ReturnBuffer(*h, lock, MIM_LONGERROR);
    });
}

void CWinMMStandIn::GiveBack(bool input, unsigned device)
{
    Post([this, input, device] {
        std::unique_lock lock(m_lock);
        // With all=true, messages held Forever come back too; the handles stay started.
        for (CHandle* h : HandlesOf(input, device))
            GiveBackAll(*h, lock, true);
    });
}

void CWinMMStandIn::KeepBuffersOnReset(unsigned in)
{
    std::lock_guard lock(m_lock);
    m_in[in].keepOnReset = true;
}

void CWinMMStandIn::RefuseOpen(bool input, unsigned device, MMRESULT result)
{
    std::lock_guard lock(m_lock);
    Devices(input)[device].openRefusal = result;
}

void CWinMMStandIn::RefuseClose(bool input, unsigned device, MMRESULT result)
{
    std::lock_guard lock(m_lock);
    Devices(input)[device].closeRefusal = result;
}

void CWinMMStandIn::HoldOutput(unsigned out, Hold hold)
{
    std::lock_guard lock(m_lock);
    m_out[out].hold = hold;
}

void CWinMMStandIn::RefuseLongMsg(unsigned out, unsigned nth, MMRESULT result)
{
    std::lock_guard lock(m_lock);
    // Keyed from the number of messages given so far: after 3 messages, nth 1 sets key 4, the one
    // after the next.
    m_out[out].longMsgRefusals[m_out[out].longMsgs + nth] = result;
}

std::vector<std::string> CWinMMStandIn::Calls(bool input, unsigned device)
{
    std::lock_guard lock(m_lock);
    return Devices(input)[device].calls;
}

std::vector<std::string> CWinMMStandIn::Refusals()
{
    std::lock_guard lock(m_lock);
    return m_refusals;
}

DWORD CWinMMStandIn::OpenFlags(bool input, unsigned device)
{
    std::lock_guard lock(m_lock);
    return Devices(input)[device].lastFlags;
}

size_t CWinMMStandIn::OpenHandles(bool input, unsigned device)
{
    std::lock_guard lock(m_lock);
    return HandlesOf(input, device).size();
}

bool CWinMMStandIn::AwaitQueued(unsigned in, size_t count)
{
    std::unique_lock lock(m_lock);
    // Wakes on m_changed, which Log and Call notify. It waits for exactly `count` queued buffers,
    // not at least that many, and gives up with false after 10 seconds.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
        size_t queued = 0;
        for (CHandle* h : HandlesOf(true, in))
            queued += h->queue.size();
        return queued == count;
    });
}

std::vector<std::vector<uint8_t>> CWinMMStandIn::Sent(unsigned out)
{
    std::lock_guard lock(m_lock);
    return m_out[out].sent;
}

}  // namespace Platform::MIDI::Test
