#include "brisa/midi/Stream.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace Brisa::MIDI {

namespace PM = Platform::MIDI;

namespace {

// Header.user tags: a buffer PostSysEx created (OnDone frees it), and the
// caller-owned header SendSysEx waits on.
constexpr uintptr_t kPostedTag = 0x4B535452;  // "KSTR"
constexpr uintptr_t kWaitTag = 0x4B535457;    // "KSTW"

std::atomic<HandlerLookup> g_defaultLookup{nullptr};
std::atomic<uint64_t> g_nextSerial{1};

wxEvtHandler* DefaultHandler()
{
    const HandlerLookup lookup = g_defaultLookup.load();
    return lookup ? lookup() : nullptr;
}

// Waits for a flag set on another thread without holding a core: a few
// yields for the quick case, then short sleeps.
bool WaitFor(const std::atomic<bool>& flag, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (unsigned polls = 0;; ++polls) {
        if (flag.load(std::memory_order_acquire))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (polls < 200)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace

void SetDefaultHandlerLookup(HandlerLookup lookup) { g_defaultLookup.store(lookup); }

CStream::CStream(const CMIDISettings& ports, wxEvtHandler* handler, int id)
    : m_handler(handler ? handler : DefaultHandler()), m_id(id),
      m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)), m_inName(ports.m_inName.utf8_string()),
      m_outName(ports.m_outName.utf8_string())
{
    PM::Result inFailure = PM::kNoError;
    PM::Result outFailure = PM::kNoError;
    if (!ports.m_inName.empty())
        m_in = OpenMIDIIn(ports.m_inName, static_cast<IMIDIIn*>(this), &inFailure);
    if (!ports.m_outName.empty())
        m_out = OpenMIDIOut(ports.m_outName, static_cast<IMIDIOut*>(this), &outFailure);
    // A stream that lacks a device the user chose would only time out: its
    // owner hears at once why, and the user can choose again.
    std::string reason;
    if (inFailure != PM::kNoError) {
        XMMBase<CMIDIIn>(inFailure).GetErrorText(reason);
        PostOpenFailed(m_inName, inFailure, reason);
    } else if (outFailure != PM::kNoError) {
        XMMBase<CMIDIOut>(outFailure).GetErrorText(reason);
        PostOpenFailed(m_outName, outFailure, reason);
    }

    if (!m_in)
        return;
    try {
        for (int slot = 0; slot < kRingSize; ++slot)
            QueueNewBuffer(slot);
    } catch (...) {
        // No destructor runs for a half-built object: close the devices
        // here so that nothing calls back into it.
        Shutdown();
        throw;
    }
    PM::InStart(m_in->GetHandle());
}

CStream::~CStream() { Shutdown(); }

void CStream::Shutdown()
{
    m_closing.store(true, std::memory_order_seq_cst);
    while (m_inCompletions.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();

    if (m_in) {
        PM::InDevice* dev = m_in->GetHandle();
        PM::InReset(dev);
        for (auto& slot : m_ring) {
            if (slot) {
                PM::InUnprepareHeader(dev, slot);
                delete slot;
                slot = nullptr;
            }
        }
        m_in.reset();
    }
    if (m_out) {
        PM::OutReset(m_out->GetHandle());
        m_out.reset();
    }
}

void CStream::QueueNewBuffer(int slot)
{
    PM::InDevice* dev = m_in->GetHandle();
    auto* buffer = new CMIDIBuffer(kInputBufferSize);
    m_ring[slot] = buffer;
    PM::InPrepareHeader(dev, buffer);
    PM::InAddBuffer(dev, buffer);
}

int CStream::QueuedInputBuffers() const
{
    int queued = 0;
    for (const CMIDIBuffer* slot : m_ring)
        if (slot && (slot->flags & PM::kHeaderInQueue))
            ++queued;
    return queued;
}

void CStream::Post(wxEvent& event)
{
    if (m_handler)
        m_handler->AddPendingEvent(event);
}

void CStream::OnData(uint8_t status, uint8_t data1, uint8_t data2, uint32_t)
{
    CEventMsg event(status, data1, data2);
    event.SetId(m_id);
    Post(event);
}

void CStream::OnMoreData(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time)
{
    OnData(status, data1, data2, time);
}

namespace {

// The MIDI system's words for `result`.
wxString Reason(PM::Result result)
{
    char text[256] = {};
    if (PM::OutGetErrorText(result, text, sizeof text) != PM::kNoError)
        std::snprintf(text, sizeof text, "Error %u.", static_cast<unsigned>(result));
    return wxString::FromUTF8(text);
}

}  // namespace

void CStream::OnInputGone() { PostGone(m_inName); }

void CStream::OnOutputGone() { PostGone(m_outName); }

void CStream::PostGone(const std::string& device)
{
    MarkGone();
    if (m_closing.load(std::memory_order_seq_cst))
        return;
    CEventMIDIFailure event(this, CEventMIDIFailure::EKind::Gone, wxString::FromUTF8(device), PM::kGone,
                            Reason(PM::kGone));
    event.SetId(m_id);
    Post(event);
}

void CStream::MarkGone()
{
    int64_t expected = 0;
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    m_goneAt.compare_exchange_strong(expected, now != 0 ? now : 1, std::memory_order_acq_rel);
}

std::optional<std::chrono::steady_clock::time_point> CStream::GoneAt() const
{
    const int64_t at = m_goneAt.load(std::memory_order_acquire);
    if (at == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
}

void CStream::PostOpenFailed(const std::string& device, PM::Result result, const std::string& reason)
{
    CEventMIDIFailure event(this, CEventMIDIFailure::EKind::OpenFailed, wxString::FromUTF8(device), result,
                            wxString::FromUTF8(reason));
    event.SetId(m_id);
    Post(event);
}

void CStream::PostRefused(const uint8_t* bytes, uint32_t length, PM::Result result)
{
    // winmm says nothing of a device that left until it is used, and then
    // only this.
    if (PM::IsGone(result))
        MarkGone();
    if (m_closing.load(std::memory_order_seq_cst))
        return;
    CEventMIDIFailure event(this, CEventMIDIFailure::EKind::Refused, wxString::FromUTF8(m_outName), result,
                            Reason(result), bytes, static_cast<int32_t>(length));
    event.SetId(m_id);
    Post(event);
}

void CStream::OnLongData(PM::Header* header, uint32_t) { OnLong(header, true); }

void CStream::OnLongError(PM::Header* header, uint32_t) { OnLong(header, false); }

void CStream::OnLong(PM::Header* header, bool valid)
{
    // Announce the completion before looking at the closing flag; the
    // destructor sets the flag before it looks at the count, so one of the
    // two always sees the other.
    m_inCompletions.fetch_add(1, std::memory_order_seq_cst);
    if (!m_closing.load(std::memory_order_seq_cst) && header) {
        const uint32_t length =
            header->bytesRecorded < header->bufferLength ? header->bytesRecorded : header->bufferLength;
        CEventSysEx event(header->data, static_cast<int32_t>(length), valid);
        event.SetId(m_id);
        event.SetSource(m_serial);
        Post(event);
        RequeueInputBuffer(header);
    }
    m_inCompletions.fetch_sub(1, std::memory_order_seq_cst);
}

void CStream::RequeueInputBuffer(PM::Header* completed)
{
    // Buffers complete in the order queued, so the completed one is at the
    // ring index; look further only if a device ever breaks that order.
    int slot = m_ringIndex.load(std::memory_order_relaxed);
    for (int n = 0; n < kRingSize && m_ring[slot] != completed; ++n)
        slot = (slot + 1) % kRingSize;
    if (m_ring[slot] != completed)
        return;  // not one of ours

    PM::InUnprepareHeader(m_in->GetHandle(), m_ring[slot]);
    delete m_ring[slot];
    m_ring[slot] = nullptr;
    try {
        QueueNewBuffer(slot);
    } catch (const std::bad_alloc&) {
        // The ring runs one short; the slot stays empty rather than taking
        // the device's thread down.
        m_ring[slot] = nullptr;
    }
    m_ringIndex.store((slot + 1) % kRingSize, std::memory_order_release);
}

void CStream::PostSysEx(const CSysExData& msg)
{
    if (!m_out || !msg.GetData() || msg.GetLength() <= 0)
        return;
    const auto length = static_cast<uint32_t>(msg.GetLength());
    auto* buffer = new CMIDIBuffer(length);
    buffer->user = kPostedTag;
    buffer->bytesRecorded = length;
    std::memcpy(buffer->data, msg.GetData(), length);

    PM::OutDevice* dev = m_out->GetHandle();
    PM::Result result = PM::OutPrepareHeader(dev, buffer);
    if (result == PM::kNoError)
        result = PM::OutLongMsg(dev, buffer);
    if (result != PM::kNoError) {
        // Refused buffers never come back through OnDone.
        PostRefused(buffer->data, length, result);
        PM::OutUnprepareHeader(dev, buffer);
        delete buffer;
    }
    // Otherwise the buffer belongs to the output thread now.
}

void CStream::OnDone(PM::Header* header, PM::Result result)
{
    if (!header)
        return;
    if (header->user == kPostedTag) {
        if (result != PM::kNoError)
            PostRefused(header->data, header->bytesRecorded, result);
        PM::OutUnprepareHeader(m_out->GetHandle(), header);
        delete static_cast<CMIDIBuffer*>(header);
    } else if (header->user == kWaitTag) {
        m_sendResult.store(result, std::memory_order_relaxed);
        m_sendDone.store(true, std::memory_order_release);
    }
}

bool CStream::SendSysEx(const CSysExData& msg, std::chrono::milliseconds timeout)
{
    if (!m_out || !msg.GetData() || msg.GetLength() <= 0)
        return false;
    PM::OutDevice* dev = m_out->GetHandle();
    PM::Header header{};
    header.data = const_cast<uint8_t*>(msg.GetData());
    header.bufferLength = header.bytesRecorded = static_cast<uint32_t>(msg.GetLength());
    header.user = kWaitTag;

    m_sendDone.store(false, std::memory_order_relaxed);
    m_sendResult.store(PM::kNoError, std::memory_order_relaxed);
    if (PM::OutPrepareHeader(dev, &header) != PM::kNoError || PM::OutLongMsg(dev, &header) != PM::kNoError) {
        PM::OutUnprepareHeader(dev, &header);
        return false;
    }
    const bool done = WaitFor(m_sendDone, timeout);
    if (!done) {
        // The header lives in this frame: the device must give it back
        // before we return, and a reset returns every pending buffer.
        PM::OutReset(dev);
    }
    PM::OutUnprepareHeader(dev, &header);
    return done && m_sendResult.load(std::memory_order_relaxed) == PM::kNoError;
}

}  // namespace Brisa::MIDI
