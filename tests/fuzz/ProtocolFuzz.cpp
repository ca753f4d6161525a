// Arbitrary bytes through the framing port into the control, image-transfer
// and display protocols. Every handler reads every decoded field, so the
// sanitizers see each read; every decoded message is encoded again and
// must survive a second round trip unchanged, and must refuse a send
// buffer one byte too small.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tarn/port/PortCapture.h"
#include "tarn/protocol/ctrl/CtrlBase.h"
#include "tarn/protocol/it/ITBase.h"
#include "tarn/protocol/ui/UIBase.h"

namespace {

using namespace Tarn::Port;
namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "protocol fuzz: %s\n", what);
    std::abort();
}

volatile uint64_t g_sink;

// Folds every field into one value.
class CToucher {
public:
    template <class T>
    void Raw(const char*, const T& v, RawMask = RawMask::None)
    {
        Mix(static_cast<uint64_t>(v));
    }
    void U16(const char*, const uint16_t& v) { Mix(v); }
    void U32(const char*, const uint32_t& v) { Mix(v); }
    void PlainU32(const char*, const uint32_t& v) { Mix(v); }
    void Bytes(const char*, const uint32_t& length, const char*, const uint8_t* const& data)
    {
        Mix(length);
        if (length > 0 && data == nullptr)
            Fail("array without data");
        for (uint32_t i = 0; i < length; ++i)
            Mix(data[i]);
    }
    template <size_t N>
    void Text(const char*, const char (&text)[N])
    {
        for (size_t i = 0; i < strnlen(text, N); ++i)
            Mix(static_cast<uint8_t>(text[i]));
    }

    void Mix(uint64_t v) { m_hash = (m_hash ^ v) * 0x100000001B3ull; }
    uint64_t Hash() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

template <class M>
void Touch(M& msg)
{
    CToucher t;
    msg.Fields(t);
    g_sink = g_sink + t.Hash();
}

void Touch(Ctrl::CRpyProtocol& msg)
{
    CToucher t;
    for (int type = 0; type < Ctrl::CRpyProtocol::kTypeCount; ++type)
        t.Mix(msg.IsSupported(type) ? static_cast<uint64_t>(msg.GetVersion(type)) + 1 : 0);
    g_sink = g_sink + t.Hash();
}

void Touch(IT::CRpyInfo& msg)
{
    CToucher t;
    for (const auto& list : msg.Lists) {
        t.Mix(list.Count);
        if (!list.HasDescriptors())
            continue;
        for (uint32_t i = 0; i < list.Count; ++i)
            t.Mix(list.Descriptors[i].Value0 ^ list.Descriptors[i].Value1 ^ list.Descriptors[i].EraseUnit);
    }
    g_sink = g_sink + t.Hash();
}

void Touch(UI::CRpyInfo& msg)
{
    CToucher t;
    t.Mix(msg.Result);
    for (uint32_t i = 0; i < msg.Count; ++i)  // decoding keeps Count within the entries
        t.Mix(static_cast<uint64_t>(msg.Entries[i].First ^ msg.Entries[i].Second ^ msg.Entries[i].Third));
    g_sink = g_sink + t.Hash();
}

struct CSession;

template <class M>
void Handle(CSession& session, const M& msg);

// A protocol of the set that `Forward` forwards whose every handler hands
// its message to Handle.
template <template <class> class Forward>
class CFuzzProtocol final : public Forward<CFuzzProtocol<Forward>> {
public:
    template <class... BaseArgs>
    explicit CFuzzProtocol(CSession* session, BaseArgs... baseArgs)
        : Forward<CFuzzProtocol>(baseArgs...), m_session(session)
    {}

    template <class M>
    void OnMessage(const char*, const M& msg)
    {
        Handle(*m_session, msg);
    }

private:
    CSession* m_session;
};

// One port with the three protocols. A session with an echo hands every
// message it re-encodes to the echo, whose handlers only record their own
// re-encoding.
struct CSession {
    CSession(int itVersion, CSession* echoSession)
        : ctrl(this, &port), it(this, &port, itVersion), ui(this, &port), echo(echoSession)
    {
        port.Register(&ctrl);
        port.Register(&it);
        port.Register(&ui);
    }

    CPortMIDICapture port;
    CFuzzProtocol<Ctrl::CCtrlForward> ctrl;
    CFuzzProtocol<IT::CITForward> it;
    CFuzzProtocol<UI::CUIForward> ui;
    CSession* echo;
    std::vector<uint8_t> encoded;
    bool dispatched = false;
};

// Large enough for any message: a 1024-byte array packs into 1171 bytes.
constexpr uint32_t kSendBuffer = 2048;

template <class M>
void Handle(CSession& session, const M& msg)
{
    session.dispatched = true;
    M copy = msg;
    Touch(copy);

    uint8_t buffer[kSendBuffer];
    CBitStream out(buffer, CByteCount(kSendBuffer));
    const uint32_t length = copy.Encode(out);
    if (length < CPortMIDIBase::kMinFrame)
        Fail("a decoded message did not encode again");
    if (session.echo == nullptr) {
        session.encoded.assign(buffer, buffer + length);
        return;
    }

    // Exactly sized on the heap, so a write past it is caught.
    std::vector<uint8_t> tooSmall(length - 1);
    CBitStream shortOut(tooSmall.data(), CByteCount(length - 1));
    if (copy.Encode(shortOut) != 0)
        Fail("encoding into a too small buffer reported a frame");

    CSession& echo = *session.echo;
    echo.encoded.clear();
    echo.dispatched = false;
    const std::vector<uint8_t> frame(buffer, buffer + length);
    if (echo.port.Feed(frame) != kOK || !echo.dispatched)
        Fail("a re-encoded message was not accepted");
    if (echo.encoded != frame)
        Fail("a re-encoded message changed on a second round trip");
}

void Check(CSession& session, const uint8_t* data, size_t size)
{
    session.dispatched = false;
    CBitStream in(data, CByteCount(size));
    const unsigned code = session.port.Receive(in);
    switch (code) {
    case kOK: break;
    case kBufferSize:
        if (session.dispatched)
            Fail("a refused frame reached its handler");
        break;
    case kCrcError:
    case kUnknownProtocol:
    case kNotQuorlin:
        if (session.dispatched)
            Fail("a failed frame reached a handler");
        break;
    default: Fail("unexpected receive code");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tool's IT object speaks version 1; version 0 drops CReqMemWrite's Extra.
    static CSession echo1(1, nullptr);
    static CSession main1(1, &echo1);
    static CSession echo0(0, nullptr);
    static CSession main0(0, &echo0);
    Check(main1, data, size);
    Check(main0, data, size);
    return 0;
}
