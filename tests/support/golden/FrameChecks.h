#pragma once
// Checks over frames for the codec's tests: a recorder of every handler
// call, the two-way check of a golden table, refused frames and send
// buffers too small.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Frames.h"
#include "tarn/port/PortCapture.h"

namespace FrameTest {

using Tarn::Port::CPortMIDICapture;

/// A protocol of the set that `Forward` forwards (Ctrl::CCtrlForward, ...)
/// whose handlers append "OnXxx <fields>" to `calls`.
template <template <class> class Forward>
class CRecorder final : public Forward<CRecorder<Forward>> {
public:
    using Forward<CRecorder>::Forward;

    template <class M>
    void OnMessage(const char* className, const M& msg)
    {
        calls.push_back("On" + std::string(className + 1) + Describe(msg));
    }

    std::vector<std::string> calls;
};

using CCtrlRecorder = CRecorder<Tarn::Protocol::Ctrl::CCtrlForward>;
using CITRecorder = CRecorder<Tarn::Protocol::IT::CITForward>;
using CUIRecorder = CRecorder<Tarn::Protocol::UI::CUIForward>;

/// `make(port)` builds a recorder on the port.
template <class Make>
void CheckGoldenTable(const std::vector<CGolden>& table, Make make)
{
    for (const auto& g : table) {
        SCOPED_TRACE(g.name);
        CPortMIDICapture port;
        auto rec = make(&port);
        port.Register(&rec);
        const auto [encoded, call] = g.build(&rec);
        EXPECT_EQ(Hex(encoded), Hex(g.frame)) << "encode";
        EXPECT_EQ(port.Feed(g.frame), Tarn::Port::kOK);
        EXPECT_EQ(rec.calls, std::vector<std::string>{call}) << "decode";
    }
}

/// Feeds each frame to a fresh recorder: the port must answer `code` and no
/// handler may be called.
template <class Make>
void CheckNoHandler(const std::vector<std::pair<const char*, Bytes>>& table, Make make, unsigned code)
{
    for (const auto& [name, frame] : table) {
        SCOPED_TRACE(name);
        CPortMIDICapture port;
        auto rec = make(&port);
        port.Register(&rec);
        EXPECT_EQ(port.Feed(frame), code);
        EXPECT_TRUE(rec.calls.empty()) << (rec.calls.empty() ? "" : rec.calls.front());
    }
}

/// Frames with a valid checksum whose payload does not fit the message:
/// each is refused with code 3.
template <class Make>
void CheckRefused(const std::vector<std::pair<const char*, Bytes>>& table, Make make)
{
    CheckNoHandler(table, make, Tarn::Port::kBufferSize);
}

/// Frames that pass the port's checks but that the protocol ignores.
template <class Make>
void CheckIgnored(const std::vector<std::pair<const char*, Bytes>>& table, Make make)
{
    CheckNoHandler(table, make, Tarn::Port::kOK);
}

/// Encodes into a buffer one byte too small, then into one that fits; the
/// short one must report 0 and leave the guard bytes behind it untouched.
template <class M>
void CheckTooSmallBuffer(M& msg)
{
    const Bytes full = Encode(msg);
    ASSERT_FALSE(full.empty());
    for (uint32_t size = 0; size < full.size(); ++size) {
        Bytes buf(size + 16, 0xA5);
        CBitStream s(buf.data(), CByteCount(size));
        EXPECT_EQ(msg.Encode(s), 0u) << "buffer of " << size;
        for (size_t i = size; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xA5) << "buffer of " << size << ", byte " << i;
    }
}

}  // namespace FrameTest
