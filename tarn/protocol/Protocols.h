#pragma once
// The three protocols of the tool with their catalogues.

#include <cstdint>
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

/// True for a query or a request of one of the three protocols: a message
/// that only the tool sends, since the instrument only answers. Such a frame
/// on the tool's input is the tool's own, come back.
constexpr bool IsSentByToolOnly(unsigned type, uint32_t id)
{
    const CProtocolInfo* protocol = FindProtocol(type);
    const CMessageInfo* message = protocol ? protocol->Find(id) : nullptr;
    return message && !message->IsAnswer();
}

}  // namespace Tarn::Protocol
