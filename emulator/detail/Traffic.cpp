/*
 * Counts frames per message kind in two fixed arrays indexed by Slot, one for frames heard and one
 * for frames sent.
 */
#include "emulator/detail/Traffic.h"

#include "tarn/port/Port.h"

namespace Emulator::Detail {

void CTraffic::Heard(const std::vector<uint8_t>& frame, unsigned portResult)
{
    // kBufferSize still counts when the frame is at least a minimal frame.
    const bool checked =
        portResult == Tarn::Port::kOK ||
        (portResult == Tarn::Port::kBufferSize && frame.size() >= Tarn::Port::CPortMIDIBase::kMinFrame);
    if (!checked)
        return;
    if (const auto slot = SlotOf(frame))
        ++m_heard[*slot];
}

void CTraffic::Sent(const std::vector<uint8_t>& frame)
{
    if (const auto slot = SlotOf(frame))
        ++m_sent[*slot];
}

unsigned CTraffic::Count(const Counts& counts, std::string_view kind)
{
    const CKind* k = FindKind(kind);
    // Unknown or ambiguous names count 0.
    return k ? counts[Slot(k->type, k->id)] : 0;
}

}  // namespace Emulator::Detail
