// A winmm input device feeding the service's input core. winmm forbids
// calls into itself from its callback, so the callback only copies what
// came (a short message, or the bytes of a returned buffer) into the relay
// and returns; the relay's worker feeds the core through its message
// assembler and queues each buffer again, in the order they came back.

#include "platform/midi/winmm/Devices.h"

#include "platform/midi/InputCore.h"
#include "platform/midi/MessageAssembler.h"
#include "platform/midi/Relay.h"
#include "platform/midi/winmm/CallbackGate.h"
#include "platform/midi/winmm/Closing.h"
#include "platform/midi/winmm/Event.h"
#include "platform/midi/winmm/HeldDevice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace Platform::MIDI::Detail::WinMM {

namespace {

// Windows 11's MIDI service hands SysEx on in fragments of a few bytes, a
// buffer each, as fast as they come: the drum's longest answer (128 bytes)
// can take 22 of them before the worker has queued one again, and another
// message may follow at once. A message longer than a buffer goes on in the
// next, as winmm has it.
constexpr size_t kBufferCount = 64;
constexpr DWORD kBufferSize = 512;
// A reset gives every buffer back at once; a driver that has not after this
// long is not going to.
constexpr auto kReturnWait = std::chrono::milliseconds(2000);

// What the callback hands the worker: a kind, then for short messages the
// packed message (4 bytes), for buffers the buffer's number (1 byte) and
// the bytes it recorded.
enum Kind : uint8_t { kShort, kInvalid, kLongData, kLongError };
constexpr size_t kPackedSize = 1 + sizeof(uint32_t);
constexpr size_t kLongHead = 2;

constexpr size_t kRelayCapacity = size_t{1} << 16;
// Room that short messages leave free: enough for every buffer at once, so a
// returned buffer always gets through and comes back into the queue. At most
// kBufferCount are ever on their way, since one is queued again only after
// the worker has taken its bytes out of the ring.
constexpr size_t kBufferRoom = kBufferCount * CMessageRelay::Footprint(kLongHead + kBufferSize);
static_assert(kBufferRoom + CMessageRelay::Footprint(kPackedSize) < kRelayCapacity);

uint32_t Unpack(const uint8_t* bytes)
{
    uint32_t packed = 0;
    std::memcpy(&packed, bytes, sizeof packed);
    return packed;
}

struct CBuffer {
    MIDIHDR header{};
    std::array<char, kBufferSize> data{};
    bool prepared = false;
};

// The part of an open device that winmm calls back into. A device that
// does not give its buffers back is left behind, buffers, gate and all,
// while winmm may still write into them.
class CInputDevice {
public:
    CInputDevice(const CFunctions& winmm, CInputCore& core)
        : m_winmm(winmm), m_core(core),
          m_relay(std::make_unique<CMessageRelay>(
              [this](const uint8_t* bytes, size_t length) { Deliver(bytes, length); }, kRelayCapacity))
    {}

    CInputDevice(const CInputDevice&) = delete;
    CInputDevice& operator=(const CInputDevice&) = delete;

    // Opens, queues every buffer and starts; Close undoes what was done.
    Result Open(UINT id)
    {
        HMIDIIN handle = nullptr;
        if (MMRESULT result =
                m_winmm.midiInOpen(&handle, id, reinterpret_cast<DWORD_PTR>(&Callback),
                                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION | MIDI_IO_STATUS))
            return result;
        m_handle = handle;
        for (CBuffer& buffer : m_buffers) {
            buffer.header.lpData = buffer.data.data();
            buffer.header.dwBufferLength = kBufferSize;
            if (MMRESULT result = m_winmm.midiInPrepareHeader(m_handle, &buffer.header, sizeof buffer.header))
                return result;
            buffer.prepared = true;
            if (Result result = Queue(buffer))
                return result;
        }
        return m_winmm.midiInStart(m_handle);
    }

    // kNoError when everything is winmm's no more and the object may go;
    // else it must stay, and the result says why.
    Result Close()
    {
        {
            std::lock_guard lock(m_queueLock);
            m_closing = true;  // no buffer goes back into the queue from here on
        }
        if (m_handle)
            m_winmm.midiInReset(m_handle);
        const bool allBack = AwaitReturns();
        m_gate.Close();
        m_relay.reset();  // the worker is done with the core and with winmm
        if (!allBack)
            return kTimedOut;
        for (CBuffer& buffer : m_buffers)
            if (buffer.prepared) {
                // A device that left refuses this too: its buffers are back
                // all the same, and go with the handle.
                const MMRESULT result =
                    m_winmm.midiInUnprepareHeader(m_handle, &buffer.header, sizeof buffer.header);
                if (result != MMSYSERR_NOERROR && !IsGone(result))
                    return result;
                buffer.prepared = false;
            }
        return m_handle ? CloseWinMM(m_winmm.midiInClose, m_handle) : kNoError;
    }

private:
    static void CALLBACK Callback(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<CInputDevice*>(instance);
        CCallbackGate::CPass pass(self->m_gate);
        if (!pass)
            return;
        switch (msg) {
        case MIM_DATA:
        case MIM_MOREDATA: self->HandOn(kShort, p1); break;
        case MIM_ERROR: self->HandOn(kInvalid, p1); break;
        case MIM_LONGDATA: self->Returned(kLongData, p1); break;
        case MIM_LONGERROR: self->Returned(kLongError, p1); break;
        default: break;  // open and close: the service tells its caller itself
        }
    }

    // In the callback. When the worker falls this far behind, short
    // messages are lost, the newest first. Nothing is handed on once the
    // close has begun: the reset's returns may come on the closing thread
    // while the driver's own is still in a callback, and the ring takes one
    // producer at a time.
    void HandOn(Kind kind, DWORD_PTR p1)
    {
        if (m_closing.load())
            return;
        const auto packed = static_cast<uint32_t>(p1);
        uint8_t message[kPackedSize] = {kind};
        std::memcpy(message + 1, &packed, sizeof packed);
        m_relay->Push(message, sizeof message, kBufferRoom);
    }

    // In the callback: a buffer is back, full, at the end of a message, with
    // a message broken off, or given back by a reset.
    void Returned(Kind kind, DWORD_PTR p1)
    {
        const auto* header = reinterpret_cast<const MIDIHDR*>(p1);
        const auto found = std::find_if(m_buffers.begin(), m_buffers.end(),
                                        [&](const CBuffer& buffer) { return &buffer.header == header; });
        if (found == m_buffers.end())
            return;  // not one of ours
        if (!m_closing.load()) {
            const size_t length = std::min(header->dwBytesRecorded, kBufferSize);
            uint8_t message[kLongHead + kBufferSize];
            message[0] = kind;
            message[1] = static_cast<uint8_t>(found - m_buffers.begin());
            std::memcpy(message + kLongHead, found->data.data(), length);  // our bytes, whatever lpData says
            m_relay->Push(message, kLongHead + length);                    // the room was kept for it
        }
        m_queued.fetch_sub(1);
        m_returned.Set();
    }

    // On the relay's worker, in the order winmm called back.
    void Deliver(const uint8_t* message, size_t length)
    {
        switch (message[0]) {
        case kShort: FeedShort(Unpack(message + 1)); break;
        case kInvalid: m_core.FeedInvalid(Unpack(message + 1)); break;
        default: {
            if (length > kLongHead)  // a reset gives buffers back empty
                m_core.Feed(message + kLongHead, length - kLongHead);
            if (message[0] == kLongError)
                m_core.Break();
            if (IsGone(Requeue(m_buffers[message[1]])))
                m_core.Disconnect();  // winmm says no more of a device that left
        }
        }
    }

    // On the relay's worker: the buffer goes back into the queue unless the
    // close has begun.
    Result Requeue(CBuffer& buffer)
    {
        std::lock_guard lock(m_queueLock);
        return m_closing ? kNoError : Queue(buffer);
    }

    // A short message as winmm packs it, into the assembler byte by byte.
    // SysEx comes in buffers: its status bytes here, or a message with
    // status bits in its data, make no message.
    void FeedShort(uint32_t packed)
    {
        const uint8_t bytes[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                                  static_cast<uint8_t>(packed >> 16)};
        const int data = (bytes[0] & 0x80) && bytes[0] != kSysExStart && bytes[0] != kSysExEnd
                             ? std::max(ShortMessageDataLength(bytes[0]), 0)
                             : -1;
        const bool whole =
            data >= 0 && std::none_of(bytes + 1, bytes + 1 + data, [](uint8_t b) { return b & 0x80; });
        if (whole)
            m_core.Feed(bytes, static_cast<size_t>(1 + data));
        else
            m_core.FeedInvalid(packed);
    }

    // On open, or with m_queueLock held. A buffer that winmm refuses stays
    // out of the queue.
    Result Queue(CBuffer& buffer)
    {
        buffer.header.dwBytesRecorded = 0;
        m_queued.fetch_add(1);  // before: winmm may give it back at once
        const MMRESULT result = m_winmm.midiInAddBuffer(m_handle, &buffer.header, sizeof buffer.header);
        if (result != MMSYSERR_NOERROR)
            m_queued.fetch_sub(1);
        return result;
    }

    bool AwaitReturns()
    {
        const auto deadline = std::chrono::steady_clock::now() + kReturnWait;
        while (m_queued.load() != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !m_returned.Wait(static_cast<DWORD>(left.count())))
                return m_queued.load() == 0;
        }
        return true;
    }

    const CFunctions& m_winmm;
    CInputCore& m_core;
    HMIDIIN m_handle = nullptr;
    std::array<CBuffer, kBufferCount> m_buffers;
    CCallbackGate m_gate;
    std::unique_ptr<CMessageRelay> m_relay;  // fed inside the gate only
    std::atomic<unsigned> m_queued{0};       // buffers that are winmm's
    CEvent m_returned;                       // set at each buffer's return
    std::mutex m_queueLock;                  // the worker queues, Close stops that
    std::atomic<bool> m_closing{false};      // set under m_queueLock
};

class CInputLink final : public IInputLink {
public:
    CInputLink(const CFunctions& winmm, CInputCore& core) : m_device(winmm, core) {}

    Result Open(UINT id) { return m_device->Open(id); }
    Result Close() override { return m_device.Close(); }

private:
    CHeldDevice<CInputDevice> m_device;
};

}  // namespace

Result OpenInput(const CFunctions& winmm, UINT id, CInputCore& core, std::unique_ptr<IInputLink>& link)
{
    auto opened = std::make_unique<CInputLink>(winmm, core);
    if (Result result = opened->Open(id))
        return result;  // closed again on the way out
    link = std::move(opened);
    return kNoError;
}

}  // namespace Platform::MIDI::Detail::WinMM
