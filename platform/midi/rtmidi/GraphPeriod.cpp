#include "platform/midi/rtmidi/GraphPeriod.h"

#include "platform/midi/Backend.h"

#include <atomic>
#include <cstdlib>

namespace Platform::MIDI::Detail {

namespace {

constexpr const char* kVariable = "PIPEWIRE_PROPS";

struct CPeriod {
    std::mutex opening;
    // Written once, before any client of ours opens; read under `opening`.
    std::string given;
    std::string asked;
    std::atomic<bool> updateRunning{false};
};

CPeriod& Period()
{
    static auto* period = new CPeriod;
    return *period;
}

}  // namespace

std::string PropsWithPeriod(const char* given, unsigned frames)
{
    if (frames == 0)
        return {};
    const std::string ours = "node.force-quantum = " + std::to_string(frames);
    if (!given || !*given)
        return "{ " + ours + " }";
    const std::string props = given;
    if (props.find("force-quantum") != std::string::npos || props.find("node.latency") != std::string::npos)
        return {};
    // PipeWire reads the object with or without its braces.
    const size_t first = props.find_first_not_of(" \t\n");
    if (first != std::string::npos && props[first] == '{') {
        const size_t rest = props.find_first_not_of(" \t\n", first + 1);
        return props.substr(0, first + 1) + " " + ours + " " +
               (rest == std::string::npos ? "" : props.substr(rest));
    }
    return ours + " " + props;
}

// PipeWire's libjack reads the variable when a client opens, and libjack of
// a JACK server never does: asking costs nothing where it is not heard.
// The variable is made here, at start, before any thread of ours reads the
// environment; from then on only its value is replaced, which the C library
// does in place without moving the environment of other threads' getenv.
void AskSystemForPeriod(unsigned frames)
{
    CPeriod& period = Period();
    std::lock_guard lock(period.opening);
    const char* given = std::getenv(kVariable);
    period.given = given ? given : "";
    period.asked = PropsWithPeriod(given, frames);
    if (!period.asked.empty() && !given)
        setenv(kVariable, "", 0);
}

bool PeriodAsked()
{
    CPeriod& period = Period();
    std::lock_guard lock(period.opening);
    return !period.asked.empty();
}

void SetUpdateRunning(bool running) { Period().updateRunning.store(running); }

CClientOpening::CClientOpening(bool forUpdate) : m_lock(Period().opening)
{
    const CPeriod& period = Period();
    m_asked = forUpdate && period.updateRunning.load() && !period.asked.empty();
    if (m_asked)
        setenv(kVariable, period.asked.c_str(), 1);
}

CClientOpening::~CClientOpening()
{
    if (m_asked)
        setenv(kVariable, Period().given.c_str(), 1);
}

}  // namespace Platform::MIDI::Detail
