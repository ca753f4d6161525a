/*
 * Maps each message class of the control, image-transfer and display protocols both ways: decoded
 * frames become one text line, and Name=Value text becomes a frame. Three X-macro lists drive both
 * directions, declaring one On-handler per class in each protocol's printer and one encoder entry
 * per class in each protocol's table. Decode and Encode each build a fresh CAnalyzer, whose
 * capture port has all three printers registered and whose printers write into its one shared
 * line. Classes with a Fields list are encoded through EncodeFlat. Classes without one go to their
 * protocol's EncodeList overload, which writes count and items exactly as given.
 */
#include "tools/sysex/Catalog.h"

#include <optional>

#include "tarn/port/PortCapture.h"
#include "tarn/protocol/MessageText.h"
#include "tarn/protocol/ctrl/CtrlBase.h"
#include "tarn/protocol/it/ITBase.h"
#include "tarn/protocol/ui/UIBase.h"
#include "tools/sysex/FieldText.h"

namespace SysEx {

namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;
using Tarn::Port::CBitStream;

// Every message of a protocol as X(name without the leading C); the class is
// C##name and its handler On##name.
#define KETTLOR_CTRL_MESSAGES(X)                                                                             \
    X(QryVersion)                                                                                            \
    X(RpyVersion) X(QryProtocol) X(RpyProtocol) X(ReqReboot) X(ReqBoot) X(QryVersionSpec) X(RpyVersionSpec)  \
        X(ReqSetSerial) X(AckSetSerial)

#define KETTLOR_IT_MESSAGES(X)                                                                               \
    X(QryInfo)                                                                                               \
    X(RpyInfo) X(ReqXfrBegin) X(AckXfrBegin) X(ReqXfrData) X(AckXfrData) X(ReqXfrEnd) X(AckXfrEnd)           \
        X(ReqErase) X(AckErase) X(ReqReset) X(AckReset) X(ReqChecksum) X(RpyChecksum) X(ReqMemDump)          \
            X(AckMemDump) X(ReqMemWrite) X(AckMemWrite) X(ReqUpdRefChecksum) X(AckUpdRefChecksum)

#define KETTLOR_UI_MESSAGES(X)                                                                               \
    X(ReqBegin) X(AckBegin) X(ReqEnd) X(AckEnd) X(QryInfo) X(RpyInfo) X(ReqText) X(ReqProgress)

namespace {

// A frame of the analyzer never exceeds what one SysEx input buffer of the
// tool could hold twice over.
constexpr uint32_t kMaxFrame = 4096;

// The version the tool's own image-transfer protocol object speaks.
constexpr int kToolITVersion = 1;

// --- counted lists -----------------------------------------------------------

// "count,a:b:c,d:e:f": the count as given, then the items.
struct CList {
    // The count exactly as typed; EncodeWire writes it even when it differs from the number of
    // items.
    uint64_t count = 0;
    // Each item holds exactly arity numbers, as ParseList checks.
    std::vector<std::vector<uint64_t>> items;
};

// Always returns at least one part and keeps empty ones: "a,,b" gives a, "" and b, and "" gives
// one empty part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The first comma part is the count, up to countMax; every later part must hold exactly arity
// colon-separated numbers, each up to itemMax. Example with arity 2: "3,2:1,6:1" gives count 3 and
// items {2,1} and {6,1}, a count that need not match the two items. "0" alone gives an empty list.
// Any bad part gives nullopt.
std::optional<CList> ParseList(const std::string& text, uint64_t countMax, size_t arity, uint64_t itemMax)
{
    const std::vector<std::string> parts = Split(text, ',');
    const auto count = ParseUnsigned(parts[0], countMax);
    if (!count)
        return std::nullopt;
    CList list{*count, {}};
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::vector<std::string> numbers = Split(parts[i], ':');
        if (numbers.size() != arity)
            return std::nullopt;
        std::vector<uint64_t> item;
        for (const std::string& number : numbers) {
            const auto v = ParseUnsigned(number, itemMax);
            if (!v)
                return std::nullopt;
            item.push_back(*v);
        }
        list.items.push_back(std::move(item));
    }
    return list;
}

// Separates flat classes, whose Fields visitor a CFieldParser can drive, from the counted-list
// classes that EncodeList handles.
template <class M>
concept HasFieldList = requires(M& m, CFieldParser& p)
{
    m.Fields(p);
};

// Flat messages: the parser fills the message and the library encodes it;
// only a Length that disagrees with the Data given takes the loose writer.
template <class M, class P>
EncodeResult EncodeFlat(P& proto, CFieldArgs& args)
{
    M msg(&proto);
    std::string error;
    // Running the message's own field list over the parser sets only the fields named in args and
    // consumes each of them; unnamed fields keep the constructor's defaults.
    CFieldParser parser(args, error);
    msg.Fields(parser);
    // The parser records only the first bad value, so this error is that one.
    if (!error.empty())
        return {false, {}, error};
    // The stream is bounded by kMaxFrame bytes, and an overflow is reported through s.Failed()
    // below.
    std::vector<uint8_t> buf(kMaxFrame);
    CBitStream s(buf.data(), kMaxFrame);
    // A given Length that differs from the given Data bypasses msg.Encode. Header, loose writer
    // and trailer are written by hand, so the stated Length and the actual bytes both reach the
    // frame.
    if (!parser.LengthMatches()) {
        bool packed = false;
        // Only Port-family messages pass a flag for the header to set, and the writer then follows
        // that flag.
        proto.EncodeHeader(s, msg.GetId(), M::kFamily == Tarn::Port::Family::Port ? &packed : nullptr);
        CLooseWriter writer(s, packed, parser.Data());
        msg.Fields(writer);
        proto.EncodeTrailer(s);
    } else {
        msg.Encode(s);
    }
    if (s.Failed())
        return {false, {}, "the frame would exceed " + std::to_string(kMaxFrame) + " bytes"};
    // The position is divided by 8 to size the byte buffer, so it counts bits.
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
    // askFamily decides whether the header reports packing to the writer; only the image-transfer
    // list passes true.
    proto.EncodeHeader(s, id, askFamily ? &packed : nullptr);
    Tarn::Port::CFieldWriter w(s, packed);
    // The body writes raw fields, so nothing checks a count against its items.
    body(w);
    proto.EncodeTrailer(s);
    if (s.Failed())
        return {false, {}, "the frame would exceed " + std::to_string(kMaxFrame) + " bytes"};
    buf.resize(s.GetPos() / 8);
    return {true, buf, {}};
}

// Returns an empty string on success and also when the field is absent. In the absent case out
// keeps its default, count 0 and no items; otherwise the result is the error text.
std::string TakeList(CFieldArgs& args, const char* name, uint64_t countMax, size_t arity, uint64_t itemMax,
                     CList& out)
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

// The analyzer's end of one message set: registered with the port, it
// turns each message it is handed into the decoded line.
template <class Base>
class CPrinterOf : public Base {
public:
    // Extra arguments pass through to the protocol base's constructor; only the image-transfer
    // printer is given one.
    template <class... VersionArg>
    CPrinterOf(Tarn::Port::CPortBase* port, std::string& line, const char* proto, VersionArg... version)
        : Base(port, version...), m_line(line), m_proto(proto)
    {}

protected:
    template <class M>
    void Print(const char* name, const M& msg)
    {
        // Overwrites rather than appends, so after a Feed the shared line holds the last message
        // handled: the protocol, the C-prefixed class name, then FieldsText's rendering of the
        // fields.
        m_line = std::string(m_proto) + ' ' + name + Tarn::Protocol::FieldsText(msg);
    }

private:
    // Refers to the owning CAnalyzer's line, which all three printers share.
    std::string& m_line;
    const char* m_proto;
};

// Gives every class of a list an override that prints it under the same "C"-prefixed name the
// encoder table uses.
#define KETTLOR_PRINT_HANDLER(name)                                                                          \
    void On##name(const C##name& msg) override { Print("C" #name, msg); }

namespace CtrlSide {
using namespace Tarn::Protocol::Ctrl;
struct CPrinter final : CPrinterOf<CCtrlBase> {
    using CPrinterOf::CPrinterOf;
    KETTLOR_CTRL_MESSAGES(KETTLOR_PRINT_HANDLER)
};
}  // namespace CtrlSide

namespace ITSide {
using namespace Tarn::Protocol::IT;
// Built with kToolITVersion, so decoding and encoding use the tool's image-transfer version.
struct CPrinter final : CPrinterOf<CITBase> {
    using CPrinterOf::CPrinterOf;
    KETTLOR_IT_MESSAGES(KETTLOR_PRINT_HANDLER)
};
}  // namespace ITSide

namespace UISide {
using namespace Tarn::Protocol::UI;
struct CPrinter final : CPrinterOf<CUIBase> {
    using CPrinterOf::CPrinterOf;
    KETTLOR_UI_MESSAGES(KETTLOR_PRINT_HANDLER)
};
}  // namespace UISide

// The one counted-list message of each set, written as given.

EncodeResult EncodeList(CtrlSide::CPrinter& p, CFieldArgs& args)
{
    CList list;
    // Protocols: a count up to 0xFF, then Type:Version pairs each up to 0xFF, all written as raw
    // fields.
    if (auto error = TakeList(args, "Protocols", 0xFF, 2, 0xFF, list); !error.empty())
        return {false, {}, error};
    return EncodeWire(p, Ctrl::CRpyProtocol::Id, false, [&](Tarn::Port::CFieldWriter& w) {
        w.Raw("Count", list.count);
        for (const auto& item : list.items) {
            w.Raw("Type", item[0]);
            w.Raw("Version", item[1]);
        }
    });
}

EncodeResult EncodeList(ITSide::CPrinter& p, CFieldArgs& args)
{
    // One list per CRpyInfo list, read from List0, List1 and so on. Each count goes up to 0xFFFF
    // and each item has three numbers up to 0xFFFFFFFF.
    CList lists[IT::CRpyInfo::kListCount];
    for (int i = 0; i < IT::CRpyInfo::kListCount; ++i) {
        const std::string name = "List" + std::to_string(i);
        if (auto error = TakeList(args, name.c_str(), 0xFFFF, 3, 0xFFFFFFFF, lists[i]); !error.empty())
            return {false, {}, error};
    }
    // Lists are written in index order, count first and then their items; an omitted ListN writes
    // count 0 and no items.
    return EncodeWire(p, IT::CRpyInfo::Id, true, [&](Tarn::Port::CFieldWriter& w) {
        for (const CList& list : lists) {
            w.U16("Count", static_cast<uint16_t>(list.count));
            for (const auto& item : list.items) {
                w.U32("Value0", static_cast<uint32_t>(item[0]));
                w.U32("Value1", static_cast<uint32_t>(item[1]));
                w.U32("EraseUnit", static_cast<uint32_t>(item[2]));
            }
        }
    });
}

EncodeResult EncodeList(UISide::CPrinter& p, CFieldArgs& args)
{
    uint64_t result = 0;
    std::string error;
    // Result goes through the field parser, so its error text matches the flat messages; an absent
    // Result stays 0.
    CFieldParser(args, error).Number("Result", 0xFFFFFFFF, result);
    CList list;
    if (error.empty())
        error = TakeList(args, "Entries", 0xFF, 3, 0xFF, list);
    if (!error.empty())
        return {false, {}, error};
    return EncodeWire(p, UI::CRpyInfo::Id, false, [&](Tarn::Port::CFieldWriter& w) {
        w.PlainU32("Result", static_cast<uint32_t>(result));
        w.Raw("Count", list.count);
        // Each item's three numbers are written flat as Entry fields: "1,5:0:2" writes count 1,
        // then entries 5, 0 and 2.
        for (const auto& item : list.items)
            for (uint64_t b : item)
                w.Raw("Entry", b);
    });
}

template <class M, class P>
EncodeResult EncodeMessage(P& p, CFieldArgs& args)
{
    // Chosen at compile time, so each class without Fields needs an EncodeList overload for its
    // printer type.
    if constexpr (HasFieldList<M>)
        return EncodeFlat<M>(p, args);
    else
        return EncodeList(p, args);
}

template <class P>
struct CEntry {
    const char* name;
    EncodeResult (*encode)(P&, CFieldArgs&);
};

// Pairs the printed class name with the encoder for that class on the enclosing namespace's
// printer.
#define KETTLOR_ENCODE_ENTRY(name) {"C" #name, &EncodeMessage<C##name, CPrinter>},

namespace CtrlSide {
// The order follows the X-macro list, and Names reports classes in this order.
const std::vector<CEntry<CPrinter>> kEntries = {KETTLOR_CTRL_MESSAGES(KETTLOR_ENCODE_ENTRY)};
}
namespace ITSide {
const std::vector<CEntry<CPrinter>> kEntries = {KETTLOR_IT_MESSAGES(KETTLOR_ENCODE_ENTRY)};
}
namespace UISide {
const std::vector<CEntry<CPrinter>> kEntries = {KETTLOR_UI_MESSAGES(KETTLOR_ENCODE_ENTRY)};
}

// Member order matters: line and port must exist before the printers that hold references to them
// are built.
struct CAnalyzer {
    std::string line;
    Tarn::Port::CPortMIDICapture port{0x7F, static_cast<int>(kMaxFrame)};
    CtrlSide::CPrinter ctrl{&port, line, "ctrl"};
    ITSide::CPrinter it{&port, line, "it", kToolITVersion};
    UISide::CPrinter ui{&port, line, "ui"};

    // Registration lets the port dispatch every fed frame to the handlers of its protocol.
    CAnalyzer()
    {
        port.Register(&ctrl);
        port.Register(&it);
        port.Register(&ui);
    }
};

// Linear search by exact class name. Nullopt means the name is unknown, which is distinct from a
// failed encode.
template <class P>
std::optional<EncodeResult> Find(const std::vector<CEntry<P>>& entries, P& proto,
                                 const std::string& className, CFieldArgs& args)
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

}  // namespace

// A fresh analyzer per call means line stays empty unless a handler ran during this Feed.
DecodeResult Decode(const std::vector<uint8_t>& frame)
{
    CAnalyzer a;
    const unsigned code = a.port.Feed(frame);
    if (code != Tarn::Port::kOK)
        return {1, "error " + std::to_string(code) + ": " + a.port.GetErrorText(code)};
    // The port accepted the frame but no handler set the line, so the reply quotes bytes 4, 5 and
    // 6 as type, version and id.
    if (a.line.empty())
        return {1, "ignored type " + std::to_string(frame[4]) + " version " + std::to_string(frame[5]) +
                       " id " + std::to_string(frame[6])};
    return {0, a.line};
}

EncodeResult Encode(const std::string& proto, const std::string& className,
                    const std::vector<std::string>& args)
{
    // The printers serve here only as protocol objects for encoding; nothing is fed to the port.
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
    // Leftover names are checked only after a successful encode, so a bad value is reported before
    // an unknown field. Only the alphabetically first leftover (map order) is named.
    if (result->ok) {
        if (const auto left = fields.Left(); !left.empty())
            return {false, {}, "unknown field '" + left.front() + "' of " + className};
    }
    return *result;
}

// Unknown protocols give an empty list, which callers can treat as the unknown case.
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

}  // namespace SysEx
