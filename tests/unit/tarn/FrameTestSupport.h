#pragma once
// Helpers shared by the golden-frame tables of the three protocols: frame
// building, messages as comparable text, and the two-way check of a row.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tarn/port/Checksum.h"
#include "tarn/port/PortCapture.h"
#include "tarn/protocol/MessageText.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tarn/protocol/it/ITMessages.h"
#include "tarn/protocol/ui/UIMessages.h"

namespace FrameTest {

using Bytes = std::vector<uint8_t>;
using Tarn::Port::CBitStream;
using Tarn::Port::CPortMIDICapture;
using Tarn::Port::CProtocolBase;
using Tarn::Port::RawMask;

inline std::string Hex(const uint8_t* data, size_t n)
{
    std::string out;
    char cell[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", data[i]);
        out += cell;
    }
    return out;
}

inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

/// The seven header bytes as the tool writes them.
inline Bytes Header(uint8_t type, uint8_t version, uint8_t id)
{
    return {0xF0, 0x7D, 0x7F, 0x7F, type, version, id};
}

/// Header and payload closed with checksum and F7.
inline Bytes Framed(Bytes body)
{
    const uint16_t crc = Tarn::Port::Crc16(body.data(), body.size(), 0xFFFF);
    body.push_back(static_cast<uint8_t>(crc >> 9));
    body.push_back(0xF7);
    return body;
}

inline Bytes Framed(uint8_t type, uint8_t version, uint8_t id, const Bytes& payload)
{
    Bytes body = Header(type, version, id);
    body.insert(body.end(), payload.begin(), payload.end());
    return Framed(std::move(body));
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// Text of every field of a message, for comparing a decoded message with
/// the expected one.
template <class M>
std::string Describe(const M& msg)
{
    return Tarn::Protocol::FieldsText(msg);
}

/// Encodes into a buffer of `size` bytes; the result holds what Encode
/// reported as the frame (nothing when it returned 0).
template <class M>
Bytes Encode(M& msg, uint32_t size = 4096)
{
    Bytes buf(size);
    CBitStream s(buf.data(), size);
    buf.resize(msg.Encode(s));
    return buf;
}

/// One golden frame: the message that `build` fills and encodes must give
/// `frame`, and `frame` must reach exactly the call that `build` describes.
struct CGolden {
    std::string name;
    Bytes frame;
    /// Builds the message bound to the protocol; returns its encoding and
    /// the recorder call its decoding must produce.
    std::function<std::pair<Bytes, std::string>(CProtocolBase*)> build;
};

/// A golden row: `fill` sets the message that is encoded; `decoded` the one
/// the frame decodes to, where the encoder changes values on the way.
template <class M, class Fill, class Decoded>
CGolden Row(const char* name, const char* handler, Bytes frame, Fill fill, Decoded decoded)
{
    return {name, std::move(frame), [=](CProtocolBase* p) {
                M msg(p);
                fill(msg);
                M expected(p);
                decoded(expected);
                return std::make_pair(Encode(msg), std::string(handler) + Describe(expected));
            }};
}

template <class M, class Fill>
CGolden Row(const char* name, const char* handler, Bytes frame, Fill fill)
{
    return Row<M>(name, handler, std::move(frame), fill, fill);
}

inline const auto kNothing = [](auto&) {};

/// Handlers of the recorders append "OnXxx <fields>".
template <class M>
void Record(std::vector<std::string>& calls, const char* handler, const M& msg)
{
    calls.push_back(std::string(handler) + Describe(msg));
}

/// `Recorder` is a protocol whose handlers append "OnXxx <fields>" to
/// `calls`; `make(port)` builds it.
template <class Recorder, class Make>
void CheckGoldenTable(const std::vector<CGolden>& table, Make make)
{
    for (const auto& g : table) {
        SCOPED_TRACE(g.name);
        CPortMIDICapture port;
        Recorder rec = make(&port);
        port.Register(&rec);
        const auto [encoded, call] = g.build(&rec);
        EXPECT_EQ(Hex(encoded), Hex(g.frame)) << "encode";
        EXPECT_EQ(port.Feed(g.frame), Tarn::Port::kOK);
        EXPECT_EQ(rec.calls, std::vector<std::string>{call}) << "decode";
    }
}

/// Frames with a valid checksum whose payload does not fit the message:
/// each must be refused with code 3 and reach no handler.
template <class Recorder, class Make>
void CheckRefused(const std::vector<std::pair<const char*, Bytes>>& table, Make make)
{
    for (const auto& [name, frame] : table) {
        SCOPED_TRACE(name);
        CPortMIDICapture port;
        Recorder rec = make(&port);
        port.Register(&rec);
        EXPECT_EQ(port.Feed(frame), Tarn::Port::kBufferSize);
        EXPECT_TRUE(rec.calls.empty()) << (rec.calls.empty() ? "" : rec.calls.front());
    }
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
        CBitStream s(buf.data(), size);
        EXPECT_EQ(msg.Encode(s), 0u) << "buffer of " << size;
        for (size_t i = size; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xA5) << "buffer of " << size << ", byte " << i;
    }
}

}  // namespace FrameTest
