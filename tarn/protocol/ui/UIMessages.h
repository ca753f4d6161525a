#pragma once
// The display messages: taking over the instrument's display, text and
// progress on it, and handing it back. All fields use the plain forms.

#include <cstdint>
#include <string_view>

#include "tarn/port/Message.h"

namespace Tarn::Protocol::UI {

using Tarn::Port::CBitStream;
using Tarn::Port::CFieldMsg;
using Tarn::Port::CMsgBase;
using Tarn::Port::CProtocolBase;
using Tarn::Port::Family;
using Tarn::Port::WireCounts;

/// Takes over the instrument's display.
class CReqBegin final : public CFieldMsg<CReqBegin> {
public:
    static constexpr uint32_t Id = 0;
    static constexpr Family kFamily = Family::Plain;
    explicit CReqBegin(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// Answer to CReqBegin; `Result` 0 for success.
class CAckBegin final : public CFieldMsg<CAckBegin> {
public:
    static constexpr uint32_t Id = 1;
    static constexpr Family kFamily = Family::Plain;
    explicit CAckBegin(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.PlainU32("Result", Result);
    }

    uint32_t Result = 1;
};

/// Hands the display back.
class CReqEnd final : public CFieldMsg<CReqEnd> {
public:
    static constexpr uint32_t Id = 2;
    static constexpr Family kFamily = Family::Plain;
    explicit CReqEnd(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// Answer to CReqEnd; `Result` 0 for success.
class CAckEnd final : public CFieldMsg<CAckEnd> {
public:
    static constexpr uint32_t Id = 3;
    static constexpr Family kFamily = Family::Plain;
    explicit CAckEnd(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F& f)
    {
        f.PlainU32("Result", Result);
    }

    uint32_t Result = 1;
};

/// Asks what the display offers.
class CQryInfo final : public CFieldMsg<CQryInfo> {
public:
    static constexpr uint32_t Id = 4;
    static constexpr Family kFamily = Family::Plain;
    explicit CQryInfo(CProtocolBase* protocol) : CFieldMsg(protocol) {}
    template <class F>
    void Fields(F&)
    {}
};

/// What the display offers for one index; each field holds a byte value.
struct CUIInfoEntry {
    int First = 0;
    int Second = 0;
    int Third = 0;
};

/// The display's entries: `Result` (plain 32-bit), a count byte, then that
/// many entries of three bytes, at most kMaxEntries of them.
class CRpyInfo final : public CMsgBase {
public:
    static constexpr uint32_t Id = 5;
    static constexpr uint32_t kMaxEntries = 8;
    /// The list's name in texts and wire counts.
    static constexpr const char* kListField = "Entries";

    explicit CRpyInfo(CProtocolBase* protocol) : CMsgBase(protocol) {}

    /// Writes the low byte of Count and min(Count, 8) entries.
    uint32_t Encode(CBitStream& stream) override { return Encode(stream, {}); }
    /// The same with another count byte (see Tarn::Port::CWireCount).
    uint32_t Encode(CBitStream& stream, WireCounts counts);
    /// Stores a count of 8 or more as 8 and reads that many entries.
    uint32_t Decode(CBitStream& stream) override;

    /// Entries on the wire for `count`.
    static constexpr uint32_t EntryCount(uint32_t count) { return count < kMaxEntries ? count : kMaxEntries; }

    uint32_t Result = 1;
    uint32_t Count = 0;
    CUIInfoEntry Entries[kMaxEntries];
};

/// A text for part `Index` of the display: a plain 32-bit length, then the
/// characters (7-bit ASCII), at most 33 of them.
class CReqText final : public CFieldMsg<CReqText> {
public:
    static constexpr uint32_t Id = 6;
    static constexpr Family kFamily = Family::Plain;
    static constexpr uint32_t kMaxText = 33;

    explicit CReqText(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.Raw("Index", Index);
        f.Raw("Arg1", Arg1);
        f.Raw("Arg2", Arg2);
        f.Text("Text", Text);
    }

    /// Keeps the first 33 characters of `text`.
    void SetText(std::string_view text);
    /// The text up to its NUL or its 33rd character.
    std::string_view GetText() const;

    int Index = 0;
    int Arg1 = 0;
    int Arg2 = 0;
    /// Not NUL-terminated when it holds exactly 33 characters. A decoded
    /// text keeps at most 32 characters.
    char Text[kMaxText] = {};
};

/// A progress value for part `Index` of the display.
class CReqProgress final : public CFieldMsg<CReqProgress> {
public:
    static constexpr uint32_t Id = 7;
    static constexpr Family kFamily = Family::Plain;
    explicit CReqProgress(CProtocolBase* protocol) : CFieldMsg(protocol) {}

    template <class F>
    void Fields(F& f)
    {
        f.Raw("Index", Index);
        f.Raw("Arg1", Arg1);
        f.Raw("Arg2", Arg2);
        f.Raw("Value", Value);
    }

    int Index = 0;
    int Arg1 = 0;
    int Arg2 = 0;
    int Value = 0;
};

}  // namespace Tarn::Protocol::UI
