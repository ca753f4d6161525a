/*
 * Turns the platform service's raw notifications, a message code with two word-sized parameters,
 * into typed calls on the IMIDIIn or IMIDIOut receiver that was passed as context when the device
 * was opened. CMIDIIn and CMIDIOut open a device in their constructor, throwing XMMBase with the
 * service's result on failure, and close it in their destructor. The Open functions chain the name
 * lookup with construction and turn a failed open into null plus an optional result.
 */
#include "brisa/midi/Device.h"

#include "platform/midi/DeviceList.h"

namespace Brisa::MIDI {

namespace PM = Platform::MIDI;

namespace {

// Picks one byte out of a packed word; shifts 0, 8 and 16 give the lowest three bytes.
uint8_t Byte(uintptr_t packed, unsigned shift) { return static_cast<uint8_t>((packed >> shift) & 0xFF); }

uint32_t Time(uintptr_t p2) { return static_cast<uint32_t>(p2); }

PM::Header* AsHeader(uintptr_t p) { return reinterpret_cast<PM::Header*>(p); }

}  // namespace

void MIDIInCallback(PM::InDevice*, PM::InMsg msg, void* context, uintptr_t p1, uintptr_t p2)
{
    auto* in = static_cast<IMIDIIn*>(context);
    if (!in)
        return;
    switch (msg) {
    case PM::InMsg::Open: in->OnOpen(); break;
    case PM::InMsg::Close:
        // A close whose first parameter is kGone means the device vanished rather than being
        // closed by the program, so the receiver hears OnInputGone instead of OnClose.
        if (p1 == PM::kGone)
            in->OnInputGone();
        else
            in->OnClose();
        break;
    // The short message is packed low byte first: p1 = 0x00407F90 gives status 0x90, data1 0x7F
    // and data2 0x40, while p2 is cut to 32 bits for the time.
    case PM::InMsg::Data: in->OnData(Byte(p1, 0), Byte(p1, 8), Byte(p1, 16), Time(p2)); break;
    // Here p1 is not packed bytes but the address of the buffer header being handed back.
    case PM::InMsg::LongData: in->OnLongData(AsHeader(p1), Time(p2)); break;
    case PM::InMsg::Error: in->OnError(Byte(p1, 0), Byte(p1, 8), Byte(p1, 16), Time(p2)); break;
    case PM::InMsg::LongError: in->OnLongError(AsHeader(p1), Time(p2)); break;
    case PM::InMsg::MoreData: in->OnMoreData(Byte(p1, 0), Byte(p1, 8), Byte(p1, 16), Time(p2)); break;
    }
}

void MIDIOutCallback(PM::OutDevice*, PM::OutMsg msg, void* context, uintptr_t p1, uintptr_t p2)
{
    auto* out = static_cast<IMIDIOut*>(context);
    if (!out)
        return;
    switch (msg) {
    case PM::OutMsg::Open: out->OnOpen(); break;
    case PM::OutMsg::Close:
        if (p1 == PM::kGone)
            out->OnOutputGone();
        else
            out->OnClose();
        break;
    case PM::OutMsg::Done: out->OnDone(AsHeader(p1), static_cast<PM::Result>(p2)); break;
    case PM::OutMsg::PositionCB: out->OnPositionCB(AsHeader(p1), static_cast<uint32_t>(p2)); break;
    }
}

CMIDIIn::CMIDIIn(unsigned index)
{
    // When this throws, the destructor never runs, so InClose is reached only for a handle that
    // the service opened.
    if (const PM::Result r = PM::InOpen(&m_handle, index, nullptr, nullptr); r != PM::kNoError)
        throw XMMBase<CMIDIIn>(r);
}

CMIDIIn::CMIDIIn(unsigned index, IMIDIIn* receiver)
{
    if (const PM::Result r = PM::InOpen(&m_handle, index, &MIDIInCallback, receiver); r != PM::kNoError)
        throw XMMBase<CMIDIIn>(r);
}

CMIDIIn::~CMIDIIn() { PM::InClose(m_handle); }

CMIDIOut::CMIDIOut(unsigned index)
{
    if (const PM::Result r = PM::OutOpen(&m_handle, index, nullptr, nullptr); r != PM::kNoError)
        throw XMMBase<CMIDIOut>(r);
}

CMIDIOut::CMIDIOut(unsigned index, IMIDIOut* receiver)
{
    if (const PM::Result r = PM::OutOpen(&m_handle, index, &MIDIOutCallback, receiver); r != PM::kNoError)
        throw XMMBase<CMIDIOut>(r);
}

CMIDIOut::~CMIDIOut() { PM::OutClose(m_handle); }

// Product names are compared as the service reports them: bytes, exactly.
int32_t FindMIDIInDevice(const wxString& name)
{
    return PM::FindDevice(PM::Direction::In, name.utf8_string());
}

int32_t FindMIDIOutDevice(const wxString& name)
{
    return PM::FindDevice(PM::Direction::Out, name.utf8_string());
}

std::unique_ptr<CMIDIIn> OpenMIDIIn(const wxString& name, IMIDIIn* receiver, PM::Result* failure)
{
    const int32_t index = FindMIDIInDevice(name);
    // When no device has that name, null comes back and `*failure` is left untouched, just as on
    // the not-found path of OpenMIDIOut.
    if (index < 0)
        return nullptr;
    try {
        const auto i = static_cast<unsigned>(index);
        return receiver ? std::make_unique<CMIDIIn>(i, receiver) : std::make_unique<CMIDIIn>(i);
    } catch (const XMMBase<CMIDIIn>& e) {
        if (failure)
            *failure = e.GetResult();
        return nullptr;
    }
}

std::unique_ptr<CMIDIOut> OpenMIDIOut(const wxString& name, IMIDIOut* receiver, PM::Result* failure)
{
    const int32_t index = FindMIDIOutDevice(name);
    if (index < 0)
        return nullptr;
    try {
        const auto i = static_cast<unsigned>(index);
        return receiver ? std::make_unique<CMIDIOut>(i, receiver) : std::make_unique<CMIDIOut>(i);
    } catch (const XMMBase<CMIDIOut>& e) {
        if (failure)
            *failure = e.GetResult();
        return nullptr;
    }
}

}  // namespace Brisa::MIDI
