#pragma once
// What a protocol's catalogue says about each of its messages, and the
// pieces that protocol bases and their users build from a catalogue.
//
// Each protocol lists its messages once, as an X-macro beside its message
// classes (ctrl/CtrlCatalog.h, it/ITCatalog.h, ui/UICatalog.h):
//
//     X(Name, Answer)
//
// names the class C##Name, its handler On##Name and the message that
// answers it: another message of the set for a query or request, the
// message itself for an answer, NoAnswer for a request that gets none. The
// list runs in the order of the protocol base's handlers, which the system
// keeps as it has always been: the queries and requests, then the answers,
// each from the highest id down, except that the image-transfer set keeps
// an older order among its checksum and memory messages. The ids are the
// classes' own `Id` constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Tarn::Protocol {

/// One message of a catalogue.
struct CMessageInfo {
    uint32_t id = 0;
    const char* name = nullptr;  ///< the class name, "CQryVersion"
    int answer = -1;             ///< id of the message that answers it; -1 for none

    constexpr bool IsAnswer() const { return answer == static_cast<int>(id); }
    constexpr bool GetsAnswer() const { return answer >= 0; }
};

/// The answer column of a request that gets none.
struct CNoAnswer {
    static constexpr int Id = -1;
};

/// A protocol's catalogue: its short name in texts ("ctrl", "it", "ui"),
/// its type and its messages indexed by id.
struct CProtocolInfo {
    const char* name;
    unsigned type;
    std::span<const CMessageInfo> messages;

    /// The message of `id`; null for ids the protocol does not define.
    constexpr const CMessageInfo* Find(uint32_t id) const
    {
        return id < messages.size() ? &messages[id] : nullptr;
    }
    /// The message of class `name`; null for none.
    constexpr const CMessageInfo* Find(std::string_view className) const
    {
        for (const auto& m : messages)
            if (className == m.name)
                return &m;
        return nullptr;
    }
};

namespace Detail {

// Every id once, and every answer named one of the set's answers.
template <size_t N>
constexpr bool IsComplete(const std::array<CMessageInfo, N>& byId)
{
    for (uint32_t id = 0; id < N; ++id) {
        const CMessageInfo& m = byId[id];
        if (m.name == nullptr || m.id != id)
            return false;
        if (m.GetsAnswer() &&
            (static_cast<size_t>(m.answer) >= N || !byId[static_cast<size_t>(m.answer)].IsAnswer()))
            return false;
    }
    return true;
}

// Queries and requests first, then answers.
template <size_t N>
constexpr bool InHandlerOrder(const CMessageInfo (&list)[N])
{
    for (size_t i = 1; i < N; ++i)
        if (list[i - 1].IsAnswer() && !list[i].IsAnswer())
            return false;
    return true;
}

}  // namespace Detail

/// A catalogue's messages indexed by id, from its list in handler order.
/// A list out of that order, with an id missing, twice or out of range, or
/// naming an answer that is none stops compilation here.
template <size_t N>
constexpr std::array<CMessageInfo, N> MakeCatalogue(const CMessageInfo (&handlerOrder)[N])
{
    if (!Detail::InHandlerOrder(handlerOrder))
        throw "a catalogue lists its queries and requests, then its answers";
    std::array<CMessageInfo, N> byId{};
    for (const auto& m : handlerOrder)
        byId.at(m.id) = m;
    if (!Detail::IsComplete(byId))
        throw "a catalogue names every id once, and answers among its answers";
    return byId;
}

}  // namespace Tarn::Protocol

/// One entry of a catalogue's table (inside the protocol's namespace).
#define TARN_MESSAGE_INFO(Name, Answer)                                                                      \
    ::Tarn::Protocol::CMessageInfo{C##Name::Id, "C" #Name, static_cast<int>(C##Answer::Id)},

/// The pure handler of one message, declared in a protocol base.
#define TARN_DECLARE_HANDLER(Name, Answer) virtual void On##Name(const C##Name& msg) = 0;

/// The case of one message in a protocol base's Dispatch, where `Self` names
/// the base and `s` the stream.
#define TARN_DISPATCH_CASE(Name, Answer)                                                                     \
    case C##Name::Id: ::Tarn::Port::DispatchAs(this, s, &Self::On##Name); break;

/// A handler that hands its message to Derived::OnMessage(className, msg).
#define TARN_FORWARD_HANDLER(Name, Answer)                                                                   \
    void On##Name(const C##Name& msg) override { static_cast<Derived*>(this)->OnMessage("C" #Name, msg); }
