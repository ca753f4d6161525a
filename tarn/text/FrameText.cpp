/*
 * Turns a frame into a text line and a text line into a frame, both through a CAnalyzer. A
 * CAnalyzer is a capture port with the tool's three protocols registered, each wrapped in a
 * CPrinter that writes a decoded message into the shared line. Decoding feeds the bytes to the
 * port's Receive; an empty line afterwards means no protocol printed anything. Encoding splits the
 * line into words and parses the Name=Value arguments. It then finds the protocol and class by
 * name in kEncoders, and EncodeAs builds the message, sets its fields, encodes it and checks the
 * bytes.
 */
#include "tarn/text/FrameText.h"

#include <optional>
#include <span>
#include <utility>

#include "tarn/port/PortCapture.h"
#include "tarn/protocol/Protocols.h"
#include "tarn/text/Hex.h"
#include "tarn/text/MessageText.h"

namespace Tarn::Text {

namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;
using Tarn::Port::CBitStream;
using Tarn::Port::CByteCount;
using Tarn::Port::CProtocolBase;

namespace {

// A frame of the analyzer never exceeds what one SysEx input buffer of the
// tool could hold twice over.
constexpr uint32_t kMaxFrame = 4096;

// The version the tool's own image-transfer protocol object speaks.
constexpr int kToolITVersion = IT::CITBase::kToolVersion;

// One protocol of the decoder: each message it is handed becomes the line.
template <template <class> class Forward>
class CPrinter final : public Forward<CPrinter<Forward>> {
public:
    // Any extra arguments go to the Forward base unchanged; for the image-transfer protocol this
    // is where the tool's version is passed.
    template <class... BaseArgs>
    CPrinter(std::string& line, const Tarn::Protocol::CProtocolInfo& info, BaseArgs... baseArgs)
        : Forward<CPrinter>(baseArgs...), m_line(line), m_info(info)
    {}

    template <class M>
    void OnMessage(const char* className, const M& msg)
    {
        // Each message replaces the whole line rather than appending to it; FieldsText supplies
        // the leading space before every field.
        m_line = std::string(m_info.name) + ' ' + className + FieldsText(msg);
    }

private:
    std::string& m_line;
    const Tarn::Protocol::CProtocolInfo& m_info;
};

// The tool's three protocols on a port of its own: messages are encoded
// bound to them, and each frame they are fed becomes the line.
struct CAnalyzer {
    // Declaration order matters: line and port are built before the printers, which take a
    // reference to line and a pointer to port in their constructors.
    std::string line;
    Tarn::Port::CPortMIDICapture port{0x7F, static_cast<int>(kMaxFrame)};
    CPrinter<Ctrl::CCtrlForward> ctrl{line, Ctrl::kProtocol, &port};
    CPrinter<IT::CITForward> it{line, IT::kProtocol, &port, kToolITVersion};
    CPrinter<UI::CUIForward> ui{line, UI::kProtocol, &port};

    CAnalyzer()
    {
        port.Register(&ctrl);
        port.Register(&it);
        port.Register(&ui);
    }
};

CEncoded Refused(std::string error) { return {false, {}, std::move(error), false}; }

// Between its F0 and F7 a SysEx frame carries data bytes only: MIDI takes
// any byte from 0x80 up for a status byte, and no receiver would see the
// frame whole. Fields written unpacked (plain 32-bit values, texts) reach
// the wire unchanged.
std::string StatusByteInside(const std::vector<uint8_t>& frame)
{
    // The first and last bytes (F0 and F7) are skipped; a four-byte frame, for example, has only
    // bytes 1 and 2 checked.
    for (size_t i = 1; i + 1 < frame.size(); ++i)
        if (frame[i] >= 0x80)
            return "the frame would carry " + SpacedHex(&frame[i], 1) + " at byte " + std::to_string(i) +
                   ", and MIDI carries only bytes below 0x80 inside a SysEx message: a field sent "
                   "unpacked holds a value or character beyond 7 bits";
    return {};
}

template <class M>
CEncoded EncodeAs(CProtocolBase* protocol, CFieldArgs& args)
{
    // The message is built on the protocol object so that fields left out of the arguments keep
    // the class's defaults; the first parse error refuses before anything is encoded.
    M msg(protocol);
    std::string error;
    CFieldParser parser(args, error);
    FieldsFromText(msg, parser);
    if (!error.empty())
        return Refused(error);
    std::vector<uint8_t> frame(kMaxFrame);
    CBitStream s(frame.data(), CByteCount(kMaxFrame));
    const uint32_t length = msg.Encode(s, parser.WireCounts());
    // A zero length from Encode is taken to mean the message did not fit in kMaxFrame bytes.
    if (length == 0)
        return Refused("the frame would exceed " + std::to_string(kMaxFrame) + " bytes");
    frame.resize(length);
    if (const std::string bad = StatusByteInside(frame); !bad.empty())
        return Refused(bad);
    // countsAsGiven is set whenever the parser recorded any wire count, because the frame may then
    // not decode back to the arguments.
    return {true, frame, {}, !parser.WireCounts().empty()};
}

struct CEncoder {
    const char* name;
    CEncoded (*encode)(CProtocolBase*, CFieldArgs&);
};

// Turns each message entry into {"C<Name>", &EncodeAs<C<Name>>}; the second macro argument is not
// used here.
#define TARN_TEXT_ENCODER(Name, Answer) {"C" #Name, &EncodeAs<C##Name>},

namespace CtrlSide {
using namespace Ctrl;
const CEncoder kEncoders[] = {TARN_CTRL_MESSAGES(TARN_TEXT_ENCODER)};
}  // namespace CtrlSide
namespace ITSide {
using namespace IT;
const CEncoder kEncoders[] = {TARN_IT_MESSAGES(TARN_TEXT_ENCODER)};
}  // namespace ITSide
namespace UISide {
using namespace UI;
const CEncoder kEncoders[] = {TARN_UI_MESSAGES(TARN_TEXT_ENCODER)};
}  // namespace UISide

#undef TARN_TEXT_ENCODER

const std::pair<const Tarn::Protocol::CProtocolInfo*, std::span<const CEncoder>> kEncoders[] = {
    {&Ctrl::kProtocol, CtrlSide::kEncoders},
    {&IT::kProtocol, ITSide::kEncoders},
    {&UI::kProtocol, UISide::kEncoders},
};

// Matches the protocol by the address of its info, then the class by exact name. The encoder is
// given the port's own protocol object for info.type. Nothing is returned when the protocol or the
// class is not found.
std::optional<CEncoded> Encode(CAnalyzer& d, const Tarn::Protocol::CProtocolInfo& info,
                               std::string_view className, CFieldArgs& args)
{
    for (const auto& [protocol, encoders] : kEncoders)
        if (protocol == &info)
            for (const CEncoder& e : encoders)
                if (className == e.name)
                    return e.encode(d.port.GetProtocol(info.type), args);
    return std::nullopt;
}

}  // namespace

CFrameLine DecodeFrame(const uint8_t* bytes, size_t length)
{
    CAnalyzer d;
    CBitStream s(bytes, CByteCount(length));
    const unsigned code = d.port.Receive(s);
    if (code != Tarn::Port::kOK)
        return {false, "error " + std::to_string(code) + ": " + d.port.GetErrorText(code)};
    // An OK receive that printed nothing is reported with header bytes 4, 5 and 6 shown as type,
    // version and id.
    if (d.line.empty())
        return {false, "ignored type " + std::to_string(bytes[4]) + " version " + std::to_string(bytes[5]) +
                           " id " + std::to_string(bytes[6])};
    return {true, d.line};
}

CEncoded EncodeMessage(std::string_view proto, std::string_view className,
                       const std::vector<std::string>& fields)
{
    CAnalyzer d;
    CFieldArgs args;
    std::string error;
    if (!args.Parse(fields, error))
        return Refused(error);
    const Tarn::Protocol::CProtocolInfo* info = Tarn::Protocol::FindProtocol(proto);
    if (!info)
        return Refused("unknown protocol '" + std::string(proto) + "' (ctrl, it or ui)");
    const std::optional<CEncoded> result = Encode(d, *info, className, args);
    if (!result)
        return Refused("unknown class '" + std::string(className) + "' of protocol " + std::string(proto));
    // Leftover names are checked only after a successful encode, so an earlier error is reported
    // first; only the first name Left returns is named.
    if (result->ok)
        if (const auto left = args.Left(); !left.empty())
            return Refused("unknown field '" + left.front() + "' of " + std::string(className));
    return *result;
}

std::vector<std::string> SplitLine(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' && !quoted) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            continue;
        }
        // An escaped character never ends the quote.
        if (c == '\\' && quoted && i + 1 < line.size()) {
            word += c;
            word += line[++i];
            continue;
        }
        // Quote characters stay in the word, so Unquote later still sees the value in quotes; for
        // example, Text="a b" stays one word.
        if (c == '"')
            quoted = !quoted;
        word += c;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

CEncoded EncodeLine(std::string_view line)
{
    const std::vector<std::string> words = SplitLine(line);
    // Two words are enough: the fields may be empty, which leaves every field at its default.
    if (words.size() < 2)
        return Refused("expected '<proto> <Class> Field=Value ...'");
    return EncodeMessage(words[0], words[1], std::vector<std::string>(words.begin() + 2, words.end()));
}

std::vector<std::string> ClassNames(std::string_view proto)
{
    std::vector<std::string> names;
    if (const Tarn::Protocol::CProtocolInfo* info = Tarn::Protocol::FindProtocol(proto))
        for (const auto& m : info->messages)
            names.emplace_back(m.name);
    return names;
}

}  // namespace Tarn::Text
