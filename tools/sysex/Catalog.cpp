#include "tools/sysex/Catalog.h"

#include <functional>
#include <optional>

#include "tarn/port/PortCapture.h"
#include "tarn/protocol/ctrl/CtrlBase.h"
#include "tarn/protocol/it/ITBase.h"
#include "tarn/protocol/ui/UIBase.h"
#include "tarn/protocol/MessageText.h"
#include "tools/sysex/FieldText.h"

namespace SysEx {

namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;
using Tarn::Port::CBitStream;

// Every message of a protocol as X(name without the leading C); the class is
// C##name and its handler On##name.
#define KETTLOR_CTRL_MESSAGES(X) \
    X(QryVersion) X(RpyVersion) X(QryProtocol) X(RpyProtocol) X(ReqReboot) X(ReqBoot) \
    X(QryVersionSpec) X(RpyVersionSpec) X(ReqSetSerial) X(AckSetSerial)

#define KETTLOR_IT_MESSAGES(X) \
    X(QryInfo) X(RpyInfo) X(ReqXfrBegin) X(AckXfrBegin) X(ReqXfrData) X(AckXfrData) \
    X(ReqXfrEnd) X(AckXfrEnd) X(ReqErase) X(AckErase) X(ReqReset) X(AckReset) \
    X(ReqChecksum) X(RpyChecksum) X(ReqMemDump) X(AckMemDump) X(ReqMemWrite) X(AckMemWrite) \
    X(ReqUpdRefChecksum) X(AckUpdRefChecksum)

#define KETTLOR_UI_MESSAGES(X) \
    X(ReqBegin) X(AckBegin) X(ReqEnd) X(AckEnd) X(QryInfo) X(RpyInfo) X(ReqText) X(ReqProgress)

namespace {

// A frame of the analyzer never exceeds what one SysEx input buffer of the
// tool could hold twice over.
constexpr uint32_t kMaxFrame = 4096;

// --- counted lists -----------------------------------------------------------

// "count,a:b:c,d:e:f": the count as given, then the items.
struct CList {
    uint64_t count = 0;
    std::vector<std::vector<uint64_t>> items;
};

std::optional<CList> ParseList(const std::string& text, uint64_t countMax, size_t arity, uint64_t itemMax)
{
    CList list;
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (first) {
            const auto n = ParseUnsigned(part, countMax);
            if (!n)
                return std::nullopt;
            list.count = *n;
            first = false;
        } else {
            std::vector<uint64_t> item;
            size_t from = 0;
            while (true) {
                const size_t colon = part.find(':', from);
                const auto n = ParseUnsigned(part.substr(from, colon == std::string::npos ? std::string::npos : colon - from), itemMax);
                if (!n)
                    return std::nullopt;
                item.push_back(*n);
                if (colon == std::string::npos)
                    break;
                from = colon + 1;
            }
            if (item.size() != arity)
                return std::nullopt;
            list.items.push_back(std::move(item));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return list;
}

template <class M>
void PrintLine(std::string& out, const char* proto, const char* name, const M& msg)
{
    out = std::string(proto) + ' ' + name + Tarn::Protocol::FieldsText(msg);
}

// The analyzer's end of all three protocols: one port, one printing
// protocol object per message set.


template <class M>
concept HasFieldList = requires(M& m, CFieldParser& p) { m.Fields(p); };

// Flat messages: the parser fills the message and the library encodes it;
// only a Length that disagrees with the Data given takes the loose writer.
template <class M, class P>
EncodeResult EncodeFlat(P& proto, CFieldArgs& args)
{
    M msg(&proto);
    std::string error;
    CFieldParser parser(args, error);
    msg.Fields(parser);
    if (!error.empty())
        return {false, {}, error};
    std::vector<uint8_t> buf(kMaxFrame);
    CBitStream s(buf.data(), kMaxFrame);
    if (!parser.LengthMatches()) {
        bool packed = false;
        proto.EncodeHeader(s, msg.GetId(), M::kFamily == Tarn::Port::Family::Port ? &packed : nullptr);
        CLooseWriter writer(s, packed, parser.Data());
        msg.Fields(writer);
        proto.EncodeTrailer(s);
    } else {
        msg.Encode(s);
    }
    if (s.Failed())
        return {false, {}, "the frame would exceed " + std::to_string(kMaxFrame) + " bytes"};
    buf.resize(s.GetPos() / 8);
    return {true, buf, {}};
}

// Counted lists are written as given, so a count may disagree with its items.
template <class P, class Body>
EncodeResult EncodeWire(P& proto, uint32_t id, bool askFamily, Body body)
{
    std::vector<uint8_t> buf(kMaxFrame);
    CBitStream s(buf.data(), kMaxFrame);
    bool packed = false;
    proto.EncodeHeader(s, id, askFamily ? &packed : nullptr);
    Tarn::Port::CFieldWriter w(s, packed);
    std::string error = body(w);
    if (!error.empty())
        return {false, {}, error};
    proto.EncodeTrailer(s);
    if (s.Failed())
        return {false, {}, "the frame would exceed " + std::to_string(kMaxFrame) + " bytes"};
    buf.resize(s.GetPos() / 8);
    return {true, buf, {}};
}

std::string TakeList(CFieldArgs& args, const char* name, uint64_t countMax, size_t arity, uint64_t itemMax, CList& out)
{
    const std::string* value = args.Take(name);
    if (!value)
        return {};
    const auto list = ParseList(*value, countMax, arity, itemMax);
    if (!list)
        return "bad list for " + std::string(name) + ": '" + *value + "' (count, then items of " +
               std::to_string(arity) + " colon-separated numbers)";
    out = *list;
    return {};
}

#define KETTLOR_PRINT_HANDLER(name) \
    void On##name(const C##name& msg) override { PrintLine(m_line, kProto, "C" #name, msg); }

#define KETTLOR_ENCODE_ENTRY(name) \
    {"C" #name, [](CPrinter& p, CFieldArgs& a) { return EncodeMessage<C##name>(p, a); }},

#define KETTLOR_NAME(name) "C" #name,

template <class P>
using EncodeFn = std::function<EncodeResult(P&, CFieldArgs&)>;

template <class P>
struct CEntry {
    const char* name;
    EncodeFn<P> encode;
};

namespace CtrlSide {
using namespace Tarn::Protocol::Ctrl;
constexpr const char* kProto = "ctrl";

class CPrinter final : public CCtrlBase {
public:
    CPrinter(Tarn::Port::CPortBase* port, std::string& line) : CCtrlBase(port), m_line(line) { port->Register(this); }
    KETTLOR_CTRL_MESSAGES(KETTLOR_PRINT_HANDLER)
private:
    std::string& m_line;
};

template <class M>
EncodeResult EncodeMessage(CPrinter& p, CFieldArgs& args)
{
    if constexpr (HasFieldList<M>) {
        return EncodeFlat<M>(p, args);
    } else {
        CList list;
        if (auto error = TakeList(args, "Protocols", 0xFF, 2, 0xFF, list); !error.empty())
            return {false, {}, error};
        return EncodeWire(p, M::Id, false, [&](Tarn::Port::CFieldWriter& w) {
            w.Raw("Count", list.count);
            for (const auto& item : list.items) {
                w.Raw("Type", item[0]);
                w.Raw("Version", item[1]);
            }
            return std::string();
        });
    }
}

const std::vector<CEntry<CPrinter>> kEntries = {KETTLOR_CTRL_MESSAGES(KETTLOR_ENCODE_ENTRY)};
} // namespace CtrlSide

namespace ITSide {
using namespace Tarn::Protocol::IT;
constexpr const char* kProto = "it";
constexpr int kToolVersion = 1;

class CPrinter final : public CITBase {
public:
    CPrinter(Tarn::Port::CPortBase* port, std::string& line) : CITBase(port, kToolVersion), m_line(line)
    {
        port->Register(this);
    }
    KETTLOR_IT_MESSAGES(KETTLOR_PRINT_HANDLER)
private:
    std::string& m_line;
};

template <class M>
EncodeResult EncodeMessage(CPrinter& p, CFieldArgs& args)
{
    if constexpr (HasFieldList<M>) {
        return EncodeFlat<M>(p, args);
    } else {
        CList lists[CRpyInfo::kListCount];
        for (int i = 0; i < CRpyInfo::kListCount; ++i) {
            const std::string name = "List" + std::to_string(i);
            if (auto error = TakeList(args, name.c_str(), 0xFFFF, 3, 0xFFFFFFFF, lists[i]); !error.empty())
                return {false, {}, error};
        }
        return EncodeWire(p, M::Id, true, [&](Tarn::Port::CFieldWriter& w) {
            for (const CList& list : lists) {
                w.U16("Count", static_cast<uint16_t>(list.count));
                for (const auto& item : list.items) {
                    w.U32("Value0", static_cast<uint32_t>(item[0]));
                    w.U32("Value1", static_cast<uint32_t>(item[1]));
                    w.U32("EraseUnit", static_cast<uint32_t>(item[2]));
                }
            }
            return std::string();
        });
    }
}

const std::vector<CEntry<CPrinter>> kEntries = {KETTLOR_IT_MESSAGES(KETTLOR_ENCODE_ENTRY)};
} // namespace ITSide

namespace UISide {
using namespace Tarn::Protocol::UI;
constexpr const char* kProto = "ui";

class CPrinter final : public CUIBase {
public:
    CPrinter(Tarn::Port::CPortBase* port, std::string& line) : CUIBase(port), m_line(line) { port->Register(this); }
    KETTLOR_UI_MESSAGES(KETTLOR_PRINT_HANDLER)
private:
    std::string& m_line;
};

template <class M>
EncodeResult EncodeMessage(CPrinter& p, CFieldArgs& args)
{
    if constexpr (HasFieldList<M>) {
        return EncodeFlat<M>(p, args);
    } else {
        uint64_t result = 0;
        std::string error;
        CFieldParser(args, error).Number("Result", 0xFFFFFFFF, result);
        CList list;
        if (error.empty())
            error = TakeList(args, "Entries", 0xFF, 3, 0xFF, list);
        if (!error.empty())
            return {false, {}, error};
        return EncodeWire(p, M::Id, false, [&](Tarn::Port::CFieldWriter& w) {
            w.PlainU32("Result", static_cast<uint32_t>(result));
            w.Raw("Count", list.count);
            for (const auto& item : list.items)
                for (uint64_t b : item)
                    w.Raw("Entry", b);
            return std::string();
        });
    }
}

const std::vector<CEntry<CPrinter>> kEntries = {KETTLOR_UI_MESSAGES(KETTLOR_ENCODE_ENTRY)};
} // namespace UISide

struct CAnalyzer {
    std::string line;
    Tarn::Port::CPortMIDICapture port{0x7F, static_cast<int>(kMaxFrame)};
    CtrlSide::CPrinter ctrl{&port, line};
    ITSide::CPrinter it{&port, line};
    UISide::CPrinter ui{&port, line};
};

template <class P>
std::optional<EncodeResult> Find(const std::vector<CEntry<P>>& entries, P& proto, const std::string& className,
                                 CFieldArgs& args)
{
    for (const auto& entry : entries)
        if (className == entry.name)
            return entry.encode(proto, args);
    return std::nullopt;
}

template <class P>
std::vector<std::string> Names(const std::vector<CEntry<P>>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.emplace_back(entry.name);
    return names;
}

} // namespace

DecodeResult Decode(const std::vector<uint8_t>& frame)
{
    CAnalyzer a;
    const unsigned code = a.port.Feed(frame);
    if (code != Tarn::Port::kOK)
        return {1, "error " + std::to_string(code) + ": " + a.port.GetErrorText(code)};
    if (a.line.empty())
        return {1, "ignored type " + std::to_string(frame[4]) + " version " + std::to_string(frame[5]) + " id " +
                       std::to_string(frame[6])};
    return {0, a.line};
}

EncodeResult Encode(const std::string& proto, const std::string& className, const std::vector<std::string>& args)
{
    CAnalyzer a;
    CFieldArgs fields;
    std::string error;
    if (!fields.Parse(args, error))
        return {false, {}, error};
    std::optional<EncodeResult> result;
    if (proto == "ctrl")
        result = Find(CtrlSide::kEntries, a.ctrl, className, fields);
    else if (proto == "it")
        result = Find(ITSide::kEntries, a.it, className, fields);
    else if (proto == "ui")
        result = Find(UISide::kEntries, a.ui, className, fields);
    else
        return {false, {}, "unknown protocol '" + proto + "' (ctrl, it or ui)"};
    if (!result)
        return {false, {}, "unknown class '" + className + "' of protocol " + proto};
    if (result->ok) {
        if (const auto left = fields.Left(); !left.empty())
            return {false, {}, "unknown field '" + left.front() + "' of " + className};
    }
    return *result;
}

std::vector<std::string> ClassNames(const std::string& proto)
{
    if (proto == "ctrl")
        return Names(CtrlSide::kEntries);
    if (proto == "it")
        return Names(ITSide::kEntries);
    if (proto == "ui")
        return Names(UISide::kEntries);
    return {};
}

} // namespace SysEx
