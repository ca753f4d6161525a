// A MIDI through port for the scripts that test against a real MIDI system:
// it publishes the port pair NAME (default "MIDI Through") and sends every
// SysEx message that comes in straight back out, as a loop-back cable or a
// MIDI system's through port does. It answers nothing of its own. Prints
// "ready" once its ports exist; stops on SIGTERM or SIGINT.
//
// usage: support_midi_through [NAME]

#include <csignal>
#include <cstdio>
#include <string>

#include <wx/event.h>

#include "brisa/midi/Stream.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"
#include "tests/support/TestLoop.h"

using namespace std::chrono_literals;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

class CThrough final : public wxEvtHandler {
public:
    CThrough() { Bind(Brisa::MIDI::EVT_MIDI_SYSEX, &CThrough::OnSysEx, this); }

    Brisa::MIDI::CStream* stream = nullptr;
    unsigned passed = 0;

private:
    void OnSysEx(Brisa::MIDI::CEventSysEx& event)
    {
        int32_t length = 0;
        const uint8_t* bytes = event.GetData(&length);
        stream->PostSysEx(Brisa::MIDI::CSysExData(bytes, length));
        ++passed;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "MIDI Through";
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    TestLoop::Init();

    Platform::MIDI::SetClientName(name.c_str());
    const auto published = Platform::MIDI::Virtual::Publish(name);
    if (!published) {
        std::fprintf(stderr, "through: could not publish its ports\n");
        return 2;
    }
    CThrough through;
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = ports.m_outName = wxString::FromUTF8(name);
    Brisa::MIDI::CStream stream(ports, &through, -1);
    if (!stream.HasInput() || !stream.HasOutput()) {
        std::fprintf(stderr, "through: could not open its own devices\n");
        return 2;
    }
    through.stream = &stream;
    std::printf("ready: \"%s\" on %s\n", name.c_str(), published->Api().c_str());
    std::fflush(stdout);

    while (!g_stop)
        TestLoop::PumpOnce(50ms);
    std::printf("through: %u messages passed back\n", through.passed);
    return 0;
}
