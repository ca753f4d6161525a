#pragma once
// Frames for tests: building them, messages as comparable text, and one
// known frame with the message it carries.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarn/port/Checksum.h"
#include "tarn/port/Port.h"
#include "tarn/protocol/ctrl/CtrlBase.h"
#include "tarn/protocol/it/ITBase.h"
#include "tarn/protocol/ui/UIBase.h"
#include "tarn/text/Hex.h"
#include "tarn/text/MessageText.h"

namespace FrameTest {

using Bytes = std::vector<uint8_t>;
using Tarn::Port::CBitStream;
using Tarn::Port::CByteCount;
using Tarn::Port::CProtocolBase;

inline std::string Hex(const Bytes& b) { return Tarn::Text::SpacedHex(b); }

/// The seven header bytes as the tool writes them.
inline Bytes Header(uint8_t type, uint8_t version, uint8_t id)
{
    return {0xF0, 0x7D, 0x7F, 0x7F, type, version, id};
}

/// Header and payload closed with checksum and F7.
inline Bytes Framed(Bytes body)
{
    body.push_back(Tarn::Port::FrameChecksum(body.data(), body.size()));
    body.push_back(0xF7);
    return body;
}

inline Bytes Framed(uint8_t type, uint8_t version, uint8_t id, const Bytes& payload)
{
    Bytes body = Header(type, version, id);
    body.insert(body.end(), payload.begin(), payload.end());
    return Framed(std::move(body));
}

/// The image-transfer version the tool's driver speaks.
inline constexpr uint8_t kITVersion = Tarn::Protocol::IT::CITBase::kToolVersion;

/// Frames as the tool's protocol objects write them.
inline Bytes CtrlFrame(uint8_t id, const Bytes& payload)
{
    using Tarn::Protocol::Ctrl::CCtrlBase;
    return Framed(CCtrlBase::kType, CCtrlBase::kVersion, id, payload);
}
inline Bytes ITFrame(uint8_t id, const Bytes& payload)
{
    return Framed(Tarn::Protocol::IT::CITBase::kType, kITVersion, id, payload);
}
inline Bytes UIFrame(uint8_t id, const Bytes& payload)
{
    using Tarn::Protocol::UI::CUIBase;
    return Framed(CUIBase::kType, CUIBase::kVersion, id, payload);
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

/// Text of every field of a message, for comparing a decoded message with
/// the expected one.
template <class M>
std::string Describe(const M& msg)
{
    return Tarn::Text::FieldsText(msg);
}

/// Encodes into a buffer of `size` bytes; the result holds what Encode
/// reported as the frame (nothing when it returned 0).
template <class M>
Bytes Encode(M& msg, uint32_t size = 4096)
{
    Bytes buf(size);
    CBitStream s(buf.data(), CByteCount(size));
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

}  // namespace FrameTest
