#pragma once
// The three protocols of the tool with their catalogues.

#include <string_view>

#include "tarn/protocol/ctrl/CtrlBase.h"
#include "tarn/protocol/it/ITBase.h"
#include "tarn/protocol/ui/UIBase.h"

namespace Tarn::Protocol {

/// Control, image transfer and display.
inline constexpr const CProtocolInfo* kProtocols[] = {&Ctrl::kProtocol, &IT::kProtocol, &UI::kProtocol};

/// The protocol of `type`; null for a type no protocol has.
constexpr const CProtocolInfo* FindProtocol(unsigned type)
{
    for (const CProtocolInfo* p : kProtocols)
        if (p->type == type)
            return p;
    return nullptr;
}

/// The protocol named `name` ("ctrl", "it", "ui"); null for none.
constexpr const CProtocolInfo* FindProtocol(std::string_view name)
{
    for (const CProtocolInfo* p : kProtocols)
        if (name == p->name)
            return p;
    return nullptr;
}

}  // namespace Tarn::Protocol
