#include "emulator/detail/AnswerFaults.h"

#include <string>

#include "tarn/port/Checksum.h"
#include "tarn/port/Port.h"
#include "tarn/text/FrameText.h"

namespace Emulator::Detail {

namespace {

constexpr size_t kManufacturerAt = 1;
constexpr uint8_t kForeignManufacturer = 0x41;

// The frame's checksum byte, the first of its trailer.
uint8_t& Checksum(std::vector<uint8_t>& frame)
{
    return frame[frame.size() - Tarn::Port::CPortMIDIBase::kTrailerSize];
}

// A frame whose bytes were changed on purpose gets the checksum that
// matches them, so only the change itself tells it apart.
void Reseal(std::vector<uint8_t>& frame)
{
    const size_t checked = frame.size() - Tarn::Port::CPortMIDIBase::kTrailerSize;
    Checksum(frame) = Tarn::Port::FrameChecksum(frame.data(), checked);
}

// The frame of `kind` as its class builds it, with `result` where the
// class has a Result; empty if it cannot be built.
std::vector<uint8_t> Built(const CKind& kind, uint16_t result)
{
    auto built = Tarn::Text::EncodeMessage(kind.proto, kind.name, {"Result=" + std::to_string(result)});
    if (!built.ok)
        built = Tarn::Text::EncodeMessage(kind.proto, kind.name, {});
    return built.ok ? built.frame : std::vector<uint8_t>{};
}

}  // namespace

std::optional<uint16_t> CAnswerFaults::CHits::NegativeResult() const
{
    std::optional<uint16_t> result;
    for (const auto* f : faults)
        if (f->action == FaultAction::Negative)
            result = f->result;
    return result;
}

void CAnswerFaults::Arm(const std::vector<CAnswerFault>& faults)
{
    m_armed.clear();
    for (const auto& f : faults) {
        const CKind* k = FindKind(f.kind);
        const CKind* answer = k ? AnswerOf(*k) : nullptr;
        if (answer)
            m_armed.push_back({f, Slot(answer->type, answer->id)});
    }
}

CAnswerFaults::CHits CAnswerFaults::Hit(unsigned type, unsigned id)
{
    const unsigned slot = Slot(type, id);
    const unsigned n = ++m_produced[slot];
    CHits hits{type, id, {}};
    for (const auto& armed : m_armed) {
        const auto& f = armed.fault;
        if (armed.slot == slot &&
            (f.occurrence == 0 || n == f.occurrence || (f.onwards && n >= f.occurrence)))
            hits.faults.push_back(&f);
    }
    return hits;
}

bool CAnswerFaults::Apply(const CHits& hits, CAnswer& answer)
{
    auto& frame = answer.frame;  // a whole frame, as a message encodes it
    // The answer of another kind first, so that the other faults spoil it
    // as they would the right one.
    for (const auto* f : hits.faults) {
        const CKind* k = FindKind(hits.type, hits.id);
        if (f->action != FaultAction::WrongKind || !k)
            continue;
        const CKind* instead = f->instead.empty() ? &OtherAnswer(*k) : FindKind(f->instead);
        auto built = instead ? Built(*instead, hits.NegativeResult().value_or(0)) : std::vector<uint8_t>{};
        if (!built.empty())
            frame = std::move(built);
    }
    for (const auto* f : hits.faults) {
        switch (f->action) {
        case FaultAction::Drop: return false;
        case FaultAction::Negative: break;  // in the message before it was encoded
        case FaultAction::BadChecksum: Checksum(frame) ^= 0x01; break;
        case FaultAction::Foreign:
            frame[kManufacturerAt] = kForeignManufacturer;
            Reseal(frame);
            break;
        case FaultAction::Delay: answer.delay += std::chrono::milliseconds(f->delayMs); break;
        case FaultAction::Duplicate: answer.copies = 2; break;
        case FaultAction::WrongKind: break;  // above
        }
    }
    return true;
}

}  // namespace Emulator::Detail
