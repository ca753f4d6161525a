/*
 * Opens an input and an output device of the numbered MIDI service, found by name and optional
 * API, and hands the bytes of each completed incoming SysEx buffer to the callback. The input
 * buffers circle between the service and InCallback, which queues each one again after it is read,
 * until the link closes. Each outgoing message gets a buffer of its own in a list under outLock.
 * OutCallback only marks a buffer done, and the next Send or the destructor frees it. The
 * destructor shuts output before input.
 */
#include "emulator/ServiceLink.h"

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"

namespace Emulator {

namespace PM = Platform::MIDI;

namespace {

// At most this many input buffers are with the service at a time; each one goes back into the
// queue once its bytes are handed on.
constexpr unsigned kInputBuffers = 16;
constexpr uint32_t kInputBufferSize = 2048;

// A name longer than the service keeps is found by what the service keeps.
int FindDevice(PM::Direction direction, const std::string& name, const std::string& api)
{
    // The name is cut to kMaxNameLength characters and must then equal the listed name; nameless
    // devices never match, an empty api accepts any system, and the first match in list order
    // wins.
    for (const PM::ListedDevice& device : PM::ListDevices(direction))
        if (!device.name.empty() && name.compare(0, PM::kMaxNameLength, device.name) == 0 &&
            (api.empty() || api == device.system))
            return static_cast<int>(device.index);
    return -1;
}

// The header points into bytes and goes to the service by address, so buffers live in std::list,
// whose elements never move when others are added or erased.
struct CBuffer {
    std::vector<uint8_t> bytes;
    PM::Header header;
    bool done = false;
};

}  // namespace

struct CServiceLink::CState {
    Bytes onBytes;
    PM::InDevice* in = nullptr;
    PM::OutDevice* out = nullptr;
    std::list<CBuffer> inBuffers;
    std::mutex outLock;
    std::list<CBuffer> outBuffers;  // sent and not yet reaped
    std::atomic<bool> closing{false};

    // Only long messages carry a header in p1; a LongError buffer is queued again without its
    // bytes being passed on.
    static void InCallback(PM::InDevice* device, PM::InMsg msg, void* context, uintptr_t p1, uintptr_t)
    {
        auto* self = static_cast<CState*>(context);
        if (msg != PM::InMsg::LongData && msg != PM::InMsg::LongError)
            return;
        auto* h = reinterpret_cast<PM::Header*>(p1);
        if (msg == PM::InMsg::LongData && h->bytesRecorded)
            self->onBytes(h->data, h->bytesRecorded);
        if (!self->closing)
            PM::InAddBuffer(device, h);  // back into the queue for the next message
    }

    // The buffer is found by its header's address and only marked; unpreparing and freeing wait
    // for Reap, which runs under the same lock.
    static void OutCallback(PM::OutDevice*, PM::OutMsg msg, void* context, uintptr_t p1, uintptr_t)
    {
        if (msg != PM::OutMsg::Done)
            return;
        auto* self = static_cast<CState*>(context);
        std::lock_guard lock(self->outLock);
        for (auto& b : self->outBuffers)
            if (&b.header == reinterpret_cast<PM::Header*>(p1))
                b.done = true;
    }

    // Frees the buffers the device is done with (outLock held).
    void Reap()
    {
        // Each header is unprepared before its buffer is erased, because the service still refers
        // to it until then.
        for (auto it = outBuffers.begin(); it != outBuffers.end();) {
            if (it->done) {
                PM::OutUnprepareHeader(out, &it->header);
                it = outBuffers.erase(it);
            } else {
                ++it;
            }
        }
    }
};

std::unique_ptr<CServiceLink> CServiceLink::Open(const std::string& name, const std::string& api,
                                                 Bytes onBytes, std::string& error)
{
    // The constructor is private, so make_unique cannot be used; each early return below destroys
    // the link, and the destructor closes whatever did open.
    std::unique_ptr<CServiceLink> link(new CServiceLink);
    link->m_state = std::make_unique<CState>();
    CState& s = *link->m_state;
    s.onBytes = std::move(onBytes);

    const int in = FindDevice(PM::Direction::In, name, api);
    const int out = FindDevice(PM::Direction::Out, name, api);
    if (in < 0 || out < 0) {
        error = "no MIDI input and output device named \"" + name + "\"";
        return nullptr;
    }
    if (PM::InOpen(&s.in, static_cast<unsigned>(in), &CState::InCallback, &s) != PM::kNoError) {
        // Left null so that the destructor does not close a device that never opened.
        s.in = nullptr;
        error = "the MIDI input \"" + name + "\" does not open";
        return nullptr;
    }
    // The buffers are queued before InStart, so the first incoming message already has a buffer to
    // fill.
    for (unsigned i = 0; i < kInputBuffers; ++i) {
        auto& b = s.inBuffers.emplace_back();
        b.bytes.resize(kInputBufferSize);
        b.header.data = b.bytes.data();
        b.header.bufferLength = kInputBufferSize;
        PM::InPrepareHeader(s.in, &b.header);
        PM::InAddBuffer(s.in, &b.header);
    }
    PM::InStart(s.in);
    // If the output fails, destroying the link resets and closes the input that was already
    // started.
    if (PM::OutOpen(&s.out, static_cast<unsigned>(out), &CState::OutCallback, &s) != PM::kNoError) {
        s.out = nullptr;
        error = "the MIDI output \"" + name + "\" does not open";
        return nullptr;
    }
    return link;
}

CServiceLink::~CServiceLink()
{
    // Output goes first: after the reset every buffer is marked done, so all of them are
    // unprepared and freed before the device closes, whether or not their Done callback came.
    CState& s = *m_state;
    if (s.out) {
        PM::OutReset(s.out);
        {
            std::lock_guard lock(s.outLock);
            for (auto& b : s.outBuffers)
                b.done = true;
            s.Reap();
        }
        PM::OutClose(s.out);
    }
    if (s.in) {
        // Set before the reset, so that from here on InCallback leaves each buffer it gets out of
        // the queue, and the buffers can be unprepared.
        s.closing = true;
        PM::InReset(s.in);
        for (auto& b : s.inBuffers)
            PM::InUnprepareHeader(s.in, &b.header);
        PM::InClose(s.in);
    }
}

void CServiceLink::Send(const std::vector<uint8_t>& message)
{
    CState& s = *m_state;
    // With no output device, or an empty message, nothing is sent.
    if (!s.out || message.empty())
        return;
    std::lock_guard lock(s.outLock);
    // Reaping first keeps the list down to buffers the service still holds.
    s.Reap();
    auto& b = s.outBuffers.emplace_back();
    // The message is copied, so the caller's vector may go as soon as Send returns.
    b.bytes = message;
    b.header.data = b.bytes.data();
    b.header.bufferLength = static_cast<uint32_t>(b.bytes.size());
    b.header.bytesRecorded = b.header.bufferLength;
    // A buffer that fails to prepare or send is marked done at once, and the next Reap frees it.
    if (PM::OutPrepareHeader(s.out, &b.header) != PM::kNoError ||
        PM::OutLongMsg(s.out, &b.header) != PM::kNoError)
        b.done = true;
}

}  // namespace Emulator
