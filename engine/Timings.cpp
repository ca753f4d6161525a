/*
 * One set of timings for the whole process: Get returns a copy, and SetForTests replaces the set
 * and CUIProtocol's time-out.
 */
#include "engine/Timings.h"

#include "brisa/protocol/ui/UIProtocol.h"

namespace {
CEngineTimings g_timings;
}  // namespace

CEngineTimings CEngineTimings::Get() { return g_timings; }

void CEngineTimings::SetForTests(const CEngineTimings& timings)
{
    g_timings = timings;
    Brisa::Protocol::UI::CUIProtocol::SetTimeoutMs(timings.replyTimeoutMs);
}
