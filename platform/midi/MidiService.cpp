// The numbered service: one list of devices over every backend, open
// handles, and the operations forwarded to the shared input and output
// cores.

#include "MidiService.h"

#include "Backend.h"
#include "InputCore.h"
#include "OutputCore.h"
#include "kettlor/Identity.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace Platform::MIDI {

// Members go in reverse: the link stops feeding before the core goes.
struct InDevice {
    std::unique_ptr<Detail::CInputCore> core;
    std::unique_ptr<Detail::IInputLink> link;
};

// The worker stops before the link it sends through goes.
struct OutDevice {
    std::unique_ptr<Detail::IOutputLink> link;
    std::unique_ptr<Detail::COutputCore> core;
};

namespace {

using Detail::PortInfo;

// An open handle and the calls that have it in hand now.
struct CUse {
    unsigned calls = 0;
    bool closing = false;  // no call takes it in hand any more
};

struct CRegistry {
    // Serialises listing; backends may take their time (JACK), so it is
    // never held together with `lock`, which guards everything else.
    std::mutex listLock;
    std::mutex lock;
    std::vector<PortInfo> inputs;
    std::vector<PortInfo> outputs;
    bool haveInputs = false;
    bool haveOutputs = false;
    std::map<InDevice*, CUse> openIn;
    std::map<OutDevice*, CUse> openOut;
    std::condition_variable released;  // a call let go of a handle that is closing
    std::mutex nameLock;
    std::string clientName = Kettlor::Identity::kProduct;
};

CRegistry& Registry()
{
    static auto* registry = new CRegistry;  // open handles may outlive static destruction
    return *registry;
}

// The virtual bus first, so tests and the emulator come before hardware.
std::vector<PortInfo> ListPorts(bool input)
{
    std::vector<PortInfo> ports;
    for (Detail::IBackend* backend : {&Detail::VirtualBackend(), &Detail::SystemBackend()}) {
        if (input)
            backend->ListInputs(ports);
        else
            backend->ListOutputs(ports);
    }
    for (PortInfo& port : ports)
        port.productName = Detail::CutProductName(port.productName);
    return ports;
}

std::vector<PortInfo> Refresh(bool input)
{
    CRegistry& r = Registry();
    std::lock_guard listing(r.listLock);
    std::vector<PortInfo> ports = ListPorts(input);
    std::lock_guard lock(r.lock);
    (input ? r.inputs : r.outputs) = ports;
    (input ? r.haveInputs : r.haveOutputs) = true;
    return ports;
}

// The list as last taken; taken now if never before.
bool Lookup(bool input, unsigned index, PortInfo& port)
{
    CRegistry& r = Registry();
    {
        std::lock_guard lock(r.lock);
        if (input ? r.haveInputs : r.haveOutputs) {
            const std::vector<PortInfo>& ports = input ? r.inputs : r.outputs;
            if (index >= ports.size())
                return false;
            port = ports[index];
            return true;
        }
    }
    std::vector<PortInfo> ports = Refresh(input);
    if (index >= ports.size())
        return false;
    port = ports[index];
    return true;
}

Result GetCaps(bool input, unsigned index, DeviceCaps* caps)
{
    if (!caps)
        return kInvalidParam;
    PortInfo port;
    if (!Lookup(input, index, port))
        return kBadDeviceId;
    std::memset(caps, 0, sizeof *caps);
    std::memcpy(caps->productName, port.productName.data(),
                std::min(port.productName.size(), kMaxNameLength));
    std::memcpy(caps->api, port.api.data(), std::min(port.api.size(), sizeof caps->api - 1));
    return kNoError;
}

std::map<InDevice*, CUse>& Open(CRegistry& r, InDevice*) { return r.openIn; }
std::map<OutDevice*, CUse>& Open(CRegistry& r, OutDevice*) { return r.openOut; }

// A handle in hand for one call. Another thread may close it meanwhile: the
// close waits until the call has let go, so the call never meets a device
// that is being freed. Notifications the call makes run while it holds the
// handle, which is why one must not close its own device.
template <class Device>
class CHeld {
public:
    explicit CHeld(Device* device)
    {
        CRegistry& r = Registry();
        std::lock_guard lock(r.lock);
        auto& open = Open(r, device);
        auto it = open.find(device);
        if (it == open.end() || it->second.closing)
            return;
        ++it->second.calls;
        m_device = device;
    }
    ~CHeld()
    {
        if (!m_device)
            return;
        CRegistry& r = Registry();
        std::lock_guard lock(r.lock);
        CUse& use = Open(r, m_device).at(m_device);
        if (--use.calls == 0 && use.closing)
            r.released.notify_all();
    }
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;

    explicit operator bool() const { return m_device != nullptr; }

private:
    Device* m_device = nullptr;
};

// Runs `call` on the device, held for as long as the call runs.
template <class Device, class Call>
Result WithDevice(Device* device, Call call)
{
    const CHeld held(device);
    return held ? call(*device) : Result{kInvalidHandle};
}

// Takes the device out of the open handles once no call has it in hand and
// `ready` (run then) agrees; a call that meets the close meanwhile is
// refused. Returns kInvalidHandle for a handle that is not open or already
// closing, else what `ready` said: the device stays open unless kNoError.
template <class Device, class Ready>
Result Withdraw(Device* device, Ready ready)
{
    CRegistry& r = Registry();
    std::unique_lock lock(r.lock);
    auto& open = Open(r, device);
    auto it = open.find(device);
    if (it == open.end() || it->second.closing)
        return kInvalidHandle;
    it->second.closing = true;
    r.released.wait(lock, [&] { return it->second.calls == 0; });
    lock.unlock();
    const Result result = ready(*device);
    lock.lock();
    if (result == kNoError)
        open.erase(it);
    else
        it->second.closing = false;
    return result;
}

struct ErrorText {
    Result code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {kNoError, "No error."},
    {kError, "The MIDI system reported an error."},
    {kBadDeviceId, "There is no MIDI device with that number."},
    {kAllocated, "The MIDI device is already in use."},
    {kInvalidHandle, "The MIDI device handle is not valid."},
    {kNoMemory, "Not enough memory for the MIDI device."},
    {kInvalidFlag, "An invalid flag was given."},
    {kInvalidParam, "An invalid parameter was given."},
    {kUnprepared, "The buffer has not been prepared."},
    {kStillPlaying, "The buffer is still queued."},
    {kNotReady, "The MIDI device is busy."},
    {kTimedOut, "The MIDI device did not answer in time."},
    {kGone, "The MIDI device has gone away."},
};

// The system's words first: a code it gave us is one of its own.
Result GetErrorText(bool input, Result code, char* text, unsigned size)
{
    if (!text || size == 0)
        return kInvalidParam;
    if (std::string words; Detail::KeptSystemWords(code, words)) {
        const size_t n = Detail::CutUtf8(std::move(words), size - 1).copy(text, size - 1);
        text[n] = '\0';
        return kNoError;
    }
    if (Detail::SystemErrorText(input, code, text, size) == kNoError)
        return kNoError;
    text[0] = '\0';
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            size_t n = std::min<size_t>(std::strlen(entry.text), size - 1);
            std::memcpy(text, entry.text, n);
            text[n] = '\0';
            return kNoError;
        }
    }
    return kInvalidParam;
}

}  // namespace

namespace Detail {

std::string ClientName()
{
    CRegistry& r = Registry();
    std::lock_guard lock(r.nameLock);
    return r.clientName;
}

std::string CutUtf8(std::string text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;  // do not split a UTF-8 sequence
    text.resize(end);
    return text;
}

std::string CutProductName(std::string name) { return CutUtf8(std::move(name), kMaxNameLength); }

namespace {

struct CDeviceWatchers {
    // Held while notices are told, so that Unwatch waits for one in flight.
    std::mutex lock;
    std::vector<std::pair<void (*)(void*), void*>> notices;
};

CDeviceWatchers& DeviceWatchers()
{
    static auto* watchers = new CDeviceWatchers;  // told from threads that may outlive statics
    return *watchers;
}

}  // namespace

void DevicesChanged()
{
    CDeviceWatchers& watchers = DeviceWatchers();
    std::lock_guard guard(watchers.lock);
    for (const auto& [notice, context] : watchers.notices)
        notice(context);
}

}  // namespace Detail

void WatchDevices(void (*notice)(void* context), void* context)
{
    if (!notice)
        return;
    Detail::CDeviceWatchers& watchers = Detail::DeviceWatchers();
    std::lock_guard guard(watchers.lock);
    watchers.notices.emplace_back(notice, context);
}

void UnwatchDevices(void (*notice)(void* context), void* context)
{
    Detail::CDeviceWatchers& watchers = Detail::DeviceWatchers();
    std::lock_guard guard(watchers.lock);
    auto& notices = watchers.notices;
    notices.erase(std::remove(notices.begin(), notices.end(), std::pair{notice, context}), notices.end());
}

void NoteDevicesChanged() { Detail::DevicesChanged(); }

Result SetClientName(const char* name)
{
    if (!name || !*name)
        return kInvalidParam;
    CRegistry& r = Registry();
    std::lock_guard lock(r.nameLock);
    r.clientName = name;
    return kNoError;
}

Result AskForPeriod(unsigned frames)
{
    Detail::AskSystemForPeriod(frames);
    return kNoError;
}

void UpdateRunning(bool running) { Detail::SetUpdateRunning(running); }

bool CarriesPeriod(const std::string& system) { return system == "jack" && Detail::PeriodAsked(); }

unsigned InGetNumDevs() { return static_cast<unsigned>(Refresh(true).size()); }

unsigned OutGetNumDevs() { return static_cast<unsigned>(Refresh(false).size()); }

Result InGetDevCaps(unsigned index, DeviceCaps* caps) { return GetCaps(true, index, caps); }

Result OutGetDevCaps(unsigned index, DeviceCaps* caps) { return GetCaps(false, index, caps); }

Result InOpen(InDevice** device, unsigned index, InCallback callback, void* context)
{
    if (!device)
        return kInvalidParam;
    *device = nullptr;
    PortInfo port;
    if (!Lookup(true, index, port))
        return kBadDeviceId;
    try {
        auto opened = std::make_unique<InDevice>();
        opened->core = std::make_unique<Detail::CInputCore>(opened.get(), callback, context);
        if (Result result = port.backend->OpenInput(port, *opened->core, opened->link))
            return result;
        {
            CRegistry& r = Registry();
            std::lock_guard lock(r.lock);
            r.openIn.emplace(opened.get(), CUse{});
        }
        *device = opened.release();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    (*device)->core->Notify(InMsg::Open, 0, 0);
    return kNoError;
}

Result OutOpen(OutDevice** device, unsigned index, OutCallback callback, void* context)
{
    if (!device)
        return kInvalidParam;
    *device = nullptr;
    PortInfo port;
    if (!Lookup(false, index, port))
        return kBadDeviceId;
    std::unique_ptr<OutDevice> opened;
    try {
        opened = std::make_unique<OutDevice>();
        if (Result result = port.backend->OpenOutput(port, opened->link))
            return result;
        Detail::IOutputLink* link = opened->link.get();
        opened->core = std::make_unique<Detail::COutputCore>(
            opened.get(), callback, context,
            [link](const uint8_t* bytes, size_t length) { return link->Send(bytes, length); });
        // OutClose stops the link telling the core before the core goes.
        Detail::COutputCore* core = opened->core.get();
        link->WatchGone([core] { core->Notify(OutMsg::Close, kGone, 0); });
        {
            CRegistry& r = Registry();
            std::lock_guard lock(r.lock);
            r.openOut.emplace(opened.get(), CUse{});
        }
        *device = opened.release();
    } catch (const std::bad_alloc&) {
        // Here too the link goes first: no word of it may reach a core that
        // went. The worker never sent anything.
        if (opened)
            opened->link.reset();
        return kNoMemory;
    }
    (*device)->core->Notify(OutMsg::Open, 0, 0);
    return kNoError;
}

Result InClose(InDevice* device)
{
    if (Result refused =
            Withdraw(device, [](InDevice& d) { return d.core->HasQueued() ? kStillPlaying : kNoError; }))
        return refused;
    const Result closed = device->link->Close();
    device->link.reset();
    device->core->Notify(InMsg::Close, closed, 0);
    delete device;
    return kNoError;
}

Result OutClose(OutDevice* device)
{
    if (Result refused =
            Withdraw(device, [](OutDevice& d) { return d.core->HasPending() ? kStillPlaying : kNoError; }))
        return refused;
    const Result closed = device->link->Close();
    device->core->Notify(OutMsg::Close, closed, 0);
    delete device;
    return kNoError;
}

Result InPrepareHeader(InDevice* device, Header* header)
{
    return WithDevice(device, [&](InDevice& d) { return d.core->Prepare(header); });
}

Result InUnprepareHeader(InDevice* device, Header* header)
{
    return WithDevice(device, [&](InDevice& d) { return d.core->Unprepare(header); });
}

Result InAddBuffer(InDevice* device, Header* header)
{
    return WithDevice(device, [&](InDevice& d) { return d.core->AddBuffer(header); });
}

Result InStart(InDevice* device)
{
    return WithDevice(device, [](InDevice& d) { return d.core->Start(); });
}

Result InReset(InDevice* device)
{
    return WithDevice(device, [](InDevice& d) { return d.core->Reset(); });
}

Result OutPrepareHeader(OutDevice* device, Header* header)
{
    return WithDevice(device, [&](OutDevice& d) { return d.core->Prepare(header); });
}

Result OutUnprepareHeader(OutDevice* device, Header* header)
{
    return WithDevice(device, [&](OutDevice& d) { return d.core->Unprepare(header); });
}

Result OutLongMsg(OutDevice* device, Header* header)
{
    return WithDevice(device, [&](OutDevice& d) { return d.core->LongMsg(header); });
}

Result OutReset(OutDevice* device)
{
    return WithDevice(device, [](OutDevice& d) { return d.core->Reset(); });
}

Result InGetErrorText(Result code, char* text, unsigned size) { return GetErrorText(true, code, text, size); }

Result OutGetErrorText(Result code, char* text, unsigned size)
{
    return GetErrorText(false, code, text, size);
}

bool IsSystemWorded(Result code)
{
    std::string words;
    char text[256];
    // winmm words the codes of both directions alike.
    return Detail::KeptSystemWords(code, words) ||
           Detail::SystemErrorText(false, code, text, sizeof text) == kNoError;
}

}  // namespace Platform::MIDI
