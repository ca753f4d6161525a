#pragma once
// Every message of the three sets as text: " Name=Value" per field in wire
// order. Counted lists are the count, then the items comma-separated, with
// an item's numbers colon-separated: Protocols=3,2:1,6:1,7:0.

#include <cstdint>
#include <string>
#include <vector>

#include "tarn/port/FieldText.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tarn/protocol/it/ITMessages.h"
#include "tarn/protocol/ui/UIMessages.h"

namespace Tarn::Protocol {

/// "count,a:b,c:d".
std::string ListText(uint64_t count, const std::vector<std::vector<uint64_t>>& items);

/// The fields of a message whose payload is a flat field list.
template <class M>
std::string FieldsText(const M& msg)
{
    std::string out;
    M copy = msg;  // the field walk takes its fields by reference
    Tarn::Port::CFieldPrinter printer(out);
    copy.Fields(printer);
    return out;
}

/// Protocols=<listed types>,<type>:<version>... in ascending type order.
std::string FieldsText(const Ctrl::CRpyProtocol& msg);
/// List0= List1= List2=, each <Count>,<Value0>:<Value1>:<EraseUnit>...
/// (descriptors only where the count carries them).
std::string FieldsText(const IT::CRpyInfo& msg);
/// Result=, then Entries=<Count>,<First>:<Second>:<Third>...
std::string FieldsText(const UI::CRpyInfo& msg);

}  // namespace Tarn::Protocol
