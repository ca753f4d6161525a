/*
 * Looks up message kinds in one table built on first use from every protocol's catalogue. Lookups
 * scan it in order, by type and id or by protocol and class name. An answer is found by following
 * a catalogue entry's answer id within the same protocol, and SlotOf maps a raw frame's type and
 * id bytes to a counter index.
 */
#include "emulator/detail/Kinds.h"

#include "tarn/port/Port.h"
#include "tarn/protocol/Protocols.h"

namespace Emulator::Detail {

namespace {

using Tarn::Protocol::CMessageInfo;
using Tarn::Protocol::CProtocolInfo;

// Every message of every protocol, with its catalogue entry beside it.
struct CEntry {
    CKind kind;
    const CMessageInfo* info;
};

const std::vector<CEntry>& Entries()
{
    // A static local is initialised once, on the first call, even when threads call at the same
    // time; each stored info pointer points into a catalogue's message list.
    static const std::vector<CEntry> entries = [] {
        std::vector<CEntry> all;
        for (const CProtocolInfo* p : Tarn::Protocol::kProtocols)
            for (const CMessageInfo& m : p->messages)
                all.push_back({{p->type, m.id, p->name, m.name}, &m});
        return all;
    }();
    return entries;
}

const CEntry* EntryOf(const CKind& kind)
{
    for (const auto& e : Entries())
        if (e.kind.type == kind.type && e.kind.id == kind.id)
            return &e;
    return nullptr;
}

const CKind* ByName(std::string_view proto, std::string_view name)
{
    for (const auto& e : Entries())
        if (proto == e.kind.proto && name == e.kind.name)
            return &e.kind;
    return nullptr;
}

}  // namespace

const CKind* FindKind(unsigned type, unsigned id)
{
    // EntryOf compares only type and id, so the names may be null here.
    const CEntry* e = EntryOf({type, id, nullptr, nullptr});
    return e ? &e->kind : nullptr;
}

const CKind* FindKind(std::string_view name)
{
    // "it.CAckXfrData" splits at the first dot into protocol "it" and name "CAckXfrData".
    const auto dot = name.find('.');
    if (dot != std::string_view::npos)
        return ByName(name.substr(0, dot), name.substr(dot + 1));
    const CKind* found = nullptr;
    for (const auto& e : Entries()) {
        if (name == e.kind.name) {
            // When two protocols share a class name, a bare name finds nothing.
            if (found)
                return nullptr;  // a namesake: the protocol must be named
            found = &e.kind;
        }
    }
    return found;
}

const CKind* AnswerOf(const CKind& kind)
{
    const CEntry* e = EntryOf(kind);
    if (!e || !e->info->GetsAnswer())
        return nullptr;
    // The answer id is looked up in the same protocol; an answer id with no entry gives null.
    return FindKind(kind.type, static_cast<unsigned>(e->info->answer));
}

const CKind& OtherAnswer(const CKind& answer)
{
    // The next answer of the protocol in id order, wrapping round.
    const CKind* first = nullptr;
    const CKind* next = nullptr;
    for (const auto& e : Entries()) {
        if (e.kind.type != answer.type || !e.info->IsAnswer() || e.kind.id == answer.id)
            continue;
        if (!first)
            first = &e.kind;
        if (!next && e.kind.id > answer.id)
            next = &e.kind;
    }
    // E.g. answers 3, 5 and 8 with answer 8: no larger id, so the first, 3; a protocol with no
    // other answer gives the answer itself.
    return next ? *next : first ? *first : answer;
}

std::optional<unsigned> SlotOf(const std::vector<uint8_t>& frame)
{
    // Frames too short to name a message, or naming a type or id past the slots, get no slot, so
    // no counter index can reach kKindSlots.
    if (frame.size() < Tarn::Port::CPortMIDIBase::kMinFrame || frame[kTypeAt] >= Tarn::Port::kProtocolCount ||
        frame[kIdAt] >= kIdSlots)
        return std::nullopt;
    return Slot(frame[kTypeAt], frame[kIdAt]);
}

}  // namespace Emulator::Detail
