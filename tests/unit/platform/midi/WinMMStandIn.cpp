#include "WinMMStandIn.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>

namespace Platform::MIDI::Test {

namespace {

CWinMMStandIn* g_standIn = nullptr;
thread_local bool t_inCallback = false;

constexpr uintptr_t kInHandles = 0x1000;
constexpr uintptr_t kOutHandles = 0x2000;

using InProc = void(CALLBACK*)(HMIDIIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using OutProc = void(CALLBACK*)(HMIDIOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// winmm's W forms: `size` counts UTF-16 units. One text is localised, as a
// German Windows words it.
MMRESULT ErrorText(MMRESULT code, LPWSTR text, UINT size, const wchar_t* side)
{
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    std::wstring words;
    switch (code) {
    case MMSYSERR_ALLOCATED: words = L"stand-in: Ger\u00E4t belegt"; break;
    case MIDIERR_STILLPLAYING: words = L"stand-in: buffers still queued"; break;
    case MMSYSERR_NODRIVER: words = L"stand-in: no driver"; break;
    default: return MMSYSERR_BADERRNUM;
    }
    words += side;
    const size_t n = std::min<size_t>(words.size(), size - 1);
    std::wmemcpy(text, words.data(), n);
    text[n] = L'\0';
    return MMSYSERR_NOERROR;
}

}  // namespace

// The functions winmm's table points at; each finds the one stand-in.
struct CWinMMStandIn::CFunctionsOf {
    static CWinMMStandIn& S() { return *g_standIn; }

    template <bool input>
    static UINT WINAPI GetNumDevs()
    {
        std::lock_guard lock(S().m_lock);
        S().Enter(input ? "midiInGetNumDevs" : "midiOutGetNumDevs");
        const std::deque<CDevice>& devices = input ? S().m_in : S().m_out;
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
        std::deque<CDevice>& devices = input ? s.m_in : s.m_out;
        const int listed = s.Listed(input, id);
        if (listed < 0)
            return MMSYSERR_BADDEVICEID;
        if (!caps || size < sizeof *caps)
            return s.Refuse(function, MMSYSERR_INVALPARAM);
        *caps = Caps{};
        // A careless driver's name of MAXPNAMELEN units comes without its zero.
        const std::wstring& name = devices[static_cast<size_t>(listed)].name;
        std::copy_n(name.begin(), std::min<size_t>(name.size(), MAXPNAMELEN), caps->szPname);
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Open(Handle* handle, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
    {
        CWinMMStandIn& s = S();
        {
            std::lock_guard lock(s.m_lock);
            const char* function = input ? "midiInOpen" : "midiOutOpen";
            s.Enter(function);
            std::deque<CDevice>& devices = input ? s.m_in : s.m_out;
            const int listed = s.Listed(input, id);
            if (listed < 0)
                return MMSYSERR_BADDEVICEID;
            id = static_cast<UINT>(listed);
            CDevice& device = devices[id];
            if (device.open)
                return MMSYSERR_ALLOCATED;
            if (device.openRefusal != MMSYSERR_NOERROR)
                return device.openRefusal;
            if (!handle || (flags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION || !callback)
                return s.Refuse(function, MMSYSERR_INVALFLAG);
            device.open = true;
            device.callback = callback;
            device.instance = instance;
            device.flags = flags;
            s.Log(device, "open");
            *handle = reinterpret_cast<Handle>((input ? kInHandles : kOutHandles) + id);
        }
        s.Call(input, id, input ? MIM_OPEN : MOM_OPEN, 0);  // on the caller's thread, as winmm does
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Close(Handle handle)
    {
        CWinMMStandIn& s = S();
        const auto h = reinterpret_cast<uintptr_t>(handle);
        {
            std::lock_guard lock(s.m_lock);
            const char* function = input ? "midiInClose" : "midiOutClose";
            CDevice* device = s.Entered(function, input, h);
            if (!device)
                return MMSYSERR_INVALHANDLE;
            if (!device->queue.empty() && !device->unplugged)
                return s.Refuse(function, MIDIERR_STILLPLAYING);
            device->queue.clear();
            s.Log(*device, "close");
        }
        const unsigned index = static_cast<unsigned>(h - (input ? kInHandles : kOutHandles));
        s.Call(input, index, input ? MIM_CLOSE : MOM_CLOSE, 0);
        std::lock_guard lock(s.m_lock);
        CDevice& device = (input ? s.m_in : s.m_out)[index];
        device.open = false;
        device.started = false;
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Prepare(Handle handle, LPMIDIHDR header, UINT size)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        const char* function = input ? "midiInPrepareHeader" : "midiOutPrepareHeader";
        CDevice* device = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
        if (!device)
            return MMSYSERR_INVALHANDLE;
        if (!header || size != sizeof *header || !header->lpData || header->dwBufferLength == 0)
            return s.Refuse(function, MMSYSERR_INVALPARAM);
        header->dwFlags |= MHDR_PREPARED;
        s.Log(*device, "prepare", header);
        return MMSYSERR_NOERROR;
    }

    template <bool input, class Handle>
    static MMRESULT WINAPI Unprepare(Handle handle, LPMIDIHDR header, UINT size)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        const char* function = input ? "midiInUnprepareHeader" : "midiOutUnprepareHeader";
        CDevice* device = s.Entered(function, input, reinterpret_cast<uintptr_t>(handle));
        if (!device)
            return MMSYSERR_INVALHANDLE;
        if (!header || size != sizeof *header)
            return s.Refuse(function, MMSYSERR_INVALPARAM);
        if (header->dwFlags & MHDR_INQUEUE)
            return s.Refuse(function, MIDIERR_STILLPLAYING);
        header->dwFlags &= ~DWORD{MHDR_PREPARED};
        s.Log(*device, "unprepare", header);
        return MMSYSERR_NOERROR;
    }

    // midiInAddBuffer and midiOutLongMsg: the header joins the device's queue.
    template <bool input, class Handle>
    static MMRESULT WINAPI Enqueue(Handle handle, LPMIDIHDR header, UINT size)
    {
        CWinMMStandIn& s = S();
        const auto h = reinterpret_cast<uintptr_t>(handle);
        {
            std::lock_guard lock(s.m_lock);
            const char* function = input ? "midiInAddBuffer" : "midiOutLongMsg";
            CDevice* device = s.Entered(function, input, h);
            if (!device)
                return MMSYSERR_INVALHANDLE;
            if (!header || size != sizeof *header)
                return s.Refuse(function, MMSYSERR_INVALPARAM);
            if (device->unplugged)
                return MMSYSERR_NODRIVER;
            if (!(header->dwFlags & MHDR_PREPARED))
                return s.Refuse(function, MIDIERR_UNPREPARED);
            if (header->dwFlags & MHDR_INQUEUE)
                return s.Refuse(function, MIDIERR_STILLPLAYING);
            header->dwFlags = (header->dwFlags | MHDR_INQUEUE) & ~DWORD{MHDR_DONE};
            if (input)
                header->dwBytesRecorded = 0;
            device->queue.push_back(header);
            s.Log(*device, input ? "add" : "longmsg", header);
            if (input)
                return MMSYSERR_NOERROR;
            device->holds[header] = device->hold;
            if (device->hold != Hold::None)
                return MMSYSERR_NOERROR;
        }
        const unsigned index = static_cast<unsigned>(h - kOutHandles);
        s.Post([&s, index] { s.PlayOut(index); });
        return MMSYSERR_NOERROR;
    }

    static MMRESULT WINAPI InStart(HMIDIIN handle)
    {
        CWinMMStandIn& s = S();
        std::lock_guard lock(s.m_lock);
        CDevice* device = s.Entered("midiInStart", true, reinterpret_cast<uintptr_t>(handle));
        if (!device)
            return MMSYSERR_INVALHANDLE;
        device->started = true;
        s.Log(*device, "start");
        return MMSYSERR_NOERROR;
    }

    // Every queued buffer comes back before the call returns, on the
    // caller's thread; a device that keeps its buffers keeps them.
    template <bool input, class Handle>
    static MMRESULT WINAPI Reset(Handle handle)
    {
        CWinMMStandIn& s = S();
        const auto h = reinterpret_cast<uintptr_t>(handle);
        std::unique_lock lock(s.m_lock);
        const char* function = input ? "midiInReset" : "midiOutReset";
        CDevice* device = s.Entered(function, input, h);
        if (!device)
            return MMSYSERR_INVALHANDLE;
        device->started = false;
        s.Log(*device, "reset");
        if (input && device->keepOnReset)
            return MMSYSERR_NOERROR;
        const bool unplugged = device->unplugged;
        s.GiveBackAll(input, static_cast<unsigned>(h - (input ? kInHandles : kOutHandles)), lock, false);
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
    m_driver = std::thread([this] { Run(); });
    g_standIn = this;
    Detail::WinMM::UseFunctions(&CFunctionsOf::kTable);
}

CWinMMStandIn::~CWinMMStandIn()
{
    Detail::WinMM::UseFunctions(nullptr);
    {
        std::lock_guard lock(m_taskLock);
        m_stop = true;
    }
    m_taskChanged.notify_all();
    m_driver.join();
    g_standIn = nullptr;
}

CWinMMStandIn::CDevice* CWinMMStandIn::Device(bool input, uintptr_t handle)
{
    std::deque<CDevice>& devices = input ? m_in : m_out;
    const uintptr_t base = input ? kInHandles : kOutHandles;
    if (handle < base || handle - base >= devices.size() || !devices[handle - base].open)
        return nullptr;
    return &devices[handle - base];
}

int CWinMMStandIn::Listed(bool input, UINT_PTR id) const
{
    const std::deque<CDevice>& devices = input ? m_in : m_out;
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
    std::lock_guard lock(m_lock);
    (input ? m_in : m_out)[device].unplugged = true;
}

unsigned CWinMMStandIn::Plug(bool input, std::wstring name)
{
    std::lock_guard lock(m_lock);
    std::deque<CDevice>& devices = input ? m_in : m_out;
    devices.emplace_back().name = std::move(name);
    return static_cast<unsigned>(devices.size() - 1);
}

void CWinMMStandIn::SetSink(unsigned out, std::function<void(const std::vector<uint8_t>&)> sink)
{
    std::lock_guard lock(m_lock);
    m_out[out].sink = std::move(sink);
}

void CWinMMStandIn::Log(CDevice& device, const std::string& call, const MIDIHDR* header, bool bytes)
{
    std::string entry = call;
    if (header) {
        auto [at, added] = device.numbers.emplace(header, static_cast<int>(device.numbers.size()));
        entry += " #" + std::to_string(at->second);
        if (bytes)
            entry += " (" + std::to_string(header->dwBytesRecorded) + ")";
    }
    device.calls.push_back(std::move(entry));
    m_changed.notify_all();
}

MMRESULT CWinMMStandIn::Refuse(const char* function, MMRESULT result)
{
    m_refusals.push_back(std::string(function) + " " + std::to_string(result));
    return result;
}

void CWinMMStandIn::Enter(const char* function)
{
    if (t_inCallback)
        m_refusals.push_back(std::string(function) + " inside the callback");
}

CWinMMStandIn::CDevice* CWinMMStandIn::Entered(const char* function, bool input, uintptr_t handle)
{
    Enter(function);
    CDevice* device = Device(input, handle);
    if (!device)
        Refuse(function, MMSYSERR_INVALHANDLE);
    return device;
}

void CWinMMStandIn::Call(bool input, unsigned index, UINT msg, DWORD_PTR p1)
{
    DWORD_PTR callback = 0, instance = 0;
    {
        std::lock_guard lock(m_lock);
        const CDevice& device = (input ? m_in : m_out)[index];
        callback = device.callback;
        instance = device.instance;
    }
    const bool outer = t_inCallback;
    t_inCallback = true;
    if (input)
        reinterpret_cast<InProc>(callback)(reinterpret_cast<HMIDIIN>(kInHandles + index), msg, instance, p1,
                                           0);
    else
        reinterpret_cast<OutProc>(callback)(reinterpret_cast<HMIDIOUT>(kOutHandles + index), msg, instance,
                                            p1, 0);
    t_inCallback = outer;
}

void CWinMMStandIn::GiveBackAll(bool input, unsigned index, std::unique_lock<std::mutex>& lock, bool all)
{
    CDevice& device = (input ? m_in : m_out)[index];
    std::deque<MIDIHDR*> back, kept;
    for (MIDIHDR* header : device.queue)
        (all || input || device.holds[header] != Hold::Forever ? back : kept).push_back(header);
    device.queue.swap(kept);
    for (MIDIHDR* header : back) {
        header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
        Log(device, input ? "longdata" : "done", header, input);
    }
    lock.unlock();
    for (MIDIHDR* header : back)
        Call(input, index, input ? MIM_LONGDATA : MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
}

void CWinMMStandIn::PlayOut(unsigned out)
{
    // A device takes its time to play a message out: long after the send
    // has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::unique_lock lock(m_lock);
    CDevice& device = m_out[out];
    const auto next = std::find_if(device.queue.begin(), device.queue.end(),
                                   [&](MIDIHDR* header) { return device.holds[header] == Hold::None; });
    if (next == device.queue.end())
        return;  // a reset took it
    MIDIHDR* header = *next;
    device.queue.erase(next);
    device.sent.emplace_back(header->lpData, header->lpData + header->dwBufferLength);
    header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
    Log(device, "done", header);
    const auto sink = device.sink;
    const std::vector<uint8_t> played = device.sent.back();
    lock.unlock();
    Call(false, out, MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    if (sink)
        sink(played);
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
        if (m_stop)
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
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
        {
            std::lock_guard lock(m_lock);
            if (!m_in[in].open || !m_in[in].started)
                return;
        }
        Call(true, in, msg, packed);
    });
}

void CWinMMStandIn::ReceiveSysEx(unsigned in, std::vector<uint8_t> bytes)
{
    Post([this, in, bytes = std::move(bytes)] {
        for (uint8_t byte : bytes) {
            std::unique_lock lock(m_lock);
            CDevice& device = m_in[in];
            if (!device.open || !device.started || device.queue.empty())
                continue;  // nowhere to put it: lost, as with winmm
            MIDIHDR* header = device.queue.front();
            header->lpData[header->dwBytesRecorded++] = static_cast<char>(byte);
            if (header->dwBytesRecorded < header->dwBufferLength && byte != 0xF7)
                continue;
            device.queue.pop_front();
            header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
            Log(device, "longdata", header, true);
            lock.unlock();
            Call(true, in, MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(header));
        }
    });
}

void CWinMMStandIn::BreakSysEx(unsigned in)
{
    Post([this, in] {
        std::unique_lock lock(m_lock);
        CDevice& device = m_in[in];
        if (!device.open || device.queue.empty())
            return;
        MIDIHDR* header = device.queue.front();
        device.queue.pop_front();
        header->dwFlags = (header->dwFlags | MHDR_DONE) & ~DWORD{MHDR_INQUEUE};
        Log(device, "longerror", header, true);
        lock.unlock();
        Call(true, in, MIM_LONGERROR, reinterpret_cast<DWORD_PTR>(header));
    });
}

void CWinMMStandIn::GiveBack(bool input, unsigned device)
{
    Post([this, input, device] {
        std::unique_lock lock(m_lock);
        GiveBackAll(input, device, lock, true);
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
    (input ? m_in : m_out)[device].openRefusal = result;
}

void CWinMMStandIn::HoldOutput(unsigned out, Hold hold)
{
    std::lock_guard lock(m_lock);
    m_out[out].hold = hold;
}

std::vector<std::string> CWinMMStandIn::Calls(bool input, unsigned device)
{
    std::lock_guard lock(m_lock);
    return (input ? m_in : m_out)[device].calls;
}

std::vector<std::string> CWinMMStandIn::Refusals()
{
    std::lock_guard lock(m_lock);
    return m_refusals;
}

DWORD CWinMMStandIn::OpenFlags(bool input, unsigned device)
{
    std::lock_guard lock(m_lock);
    return (input ? m_in : m_out)[device].flags;
}

bool CWinMMStandIn::AwaitQueued(unsigned in, size_t count)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_in[in].queue.size() == count; });
}

std::vector<std::vector<uint8_t>> CWinMMStandIn::Sent(unsigned out)
{
    std::lock_guard lock(m_lock);
    return m_out[out].sent;
}

}  // namespace Platform::MIDI::Test
