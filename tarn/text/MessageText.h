#pragma once
// Every message of the three sets as text and back: " Name=Value" per field
// in wire order. Counted lists are the count, then the items comma-separated,
// with an item's numbers colon-separated: Protocols=3,2:1,6:1,7:0.

#include <string>

#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tarn/protocol/it/ITMessages.h"
#include "tarn/protocol/ui/UIMessages.h"
#include "tarn/text/FieldText.h"

namespace Tarn::Text {

/// The fields of a message whose payload is a flat field list.
template <class M>
std::string FieldsText(const M& msg)
{
    std::string out;
    M copy = msg;  // the field walk takes its fields by reference
    CFieldPrinter printer(out);
    copy.Fields(printer);
    return out;
}

/// Protocols=<listed types>,<type>:<version>... in ascending type order.
std::string FieldsText(const Tarn::Protocol::Ctrl::CRpyProtocol& msg);
/// List0= List1= List2=, each <Count>,<Value0>:<Value1>:<EraseUnit>...
/// (descriptors only where the count carries them).
std::string FieldsText(const Tarn::Protocol::IT::CRpyInfo& msg);
/// Result=, then Entries=<Count>,<First>:<Second>:<Third>...
std::string FieldsText(const Tarn::Protocol::UI::CRpyInfo& msg);

/// Sets the fields of a flat message that the parser's arguments name.
template <class M>
void FieldsFromText(M& msg, CFieldParser& parser)
{
    msg.Fields(parser);
}

/// The pairs must be in ascending type order, each type 0..14 once, as the
/// message writes them; a count that differs goes on the wire as given.
void FieldsFromText(Tarn::Protocol::Ctrl::CRpyProtocol& msg, CFieldParser& parser);
/// At most 16 descriptors a list; a count that does not carry the
/// descriptors given goes on the wire as given, with those descriptors.
void FieldsFromText(Tarn::Protocol::IT::CRpyInfo& msg, CFieldParser& parser);
/// At most 8 entries; a count that does not carry the entries given goes on
/// the wire as given, with those entries.
void FieldsFromText(Tarn::Protocol::UI::CRpyInfo& msg, CFieldParser& parser);

}  // namespace Tarn::Text
