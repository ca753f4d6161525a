#pragma once
// Message kinds by protocol type and id, with their names and the answer
// each query or request gets, as the protocols' catalogues list them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tarn/port/Protocol.h"

namespace Emulator::Detail {

inline constexpr unsigned kIdSlots = 32;
inline constexpr unsigned kKindSlots = Tarn::Port::kProtocolCount * kIdSlots;

// Where a frame names its message.
inline constexpr size_t kTypeAt = 4;
inline constexpr size_t kIdAt = 6;

struct CKind {
    unsigned type;
    unsigned id;
    const char* proto;  // "ctrl", "it", "ui"
    const char* name;   // class name
};

/// The kind of a type and id; empty for ids no protocol defines.
const CKind* FindKind(unsigned type, unsigned id);
/// "it.CAckXfrData" or a bare class name where unique.
const CKind* FindKind(std::string_view name);
/// The answer a query or request gets (itself for an answer); null for
/// requests that get none.
const CKind* AnswerOf(const CKind& kind);
/// Another answer of the same protocol, for answers of the wrong kind.
const CKind& OtherAnswer(const CKind& answer);

inline unsigned Slot(unsigned type, unsigned id) { return type * kIdSlots + id; }
/// The slot of the type and id a frame names; none for a frame too short to
/// name them or naming a type or id beyond the slots.
std::optional<unsigned> SlotOf(const std::vector<uint8_t>& frame);

}  // namespace Emulator::Detail
