/*
 * Walks each compiled RtMidi API in turn with a short-lived RtMidiIn or RtMidiOut and appends
 * every named port to the caller's list with its product name, API name, raw name and API. An API
 * whose object could not be made adds nothing.
 */
#include "platform/midi/rtmidi/Listing.h"

#include "platform/midi/rtmidi/Api.h"
#include "platform/midi/rtmidi/PortNames.h"

namespace Platform::MIDI::Detail {

namespace {

template <class T>
void List(IBackend* backend, std::vector<PortInfo>& ports)
{
    const std::string own = ClientName();
    for (RtMidi::Api api : CompiledApis()) {
        std::unique_ptr<T> midi = MakeRtMidi<T>(api);
        if (!midi)
            continue;
        const std::string apiName = RtMidi::getApiName(api);
        try {
            const unsigned count = midi->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string raw = midi->getPortName(i);
                // Our own ports are recognised by client name only after SplitPortName has
                // stripped the ALSA address, bracketed numbers and JACK's "-01" suffix.
                if (raw.empty() || SplitPortName(apiName, raw).client == own)
                    continue;
                ports.push_back({backend, ProductNameFromPort(apiName, raw), apiName, raw, api});
            }
        } catch (...) {
            // The API stopped while it was asked: what it listed so far stays.
        }
    }
}

}  // namespace

void ListRtMidiInputs(IBackend* backend, std::vector<PortInfo>& ports) { List<RtMidiIn>(backend, ports); }

void ListRtMidiOutputs(IBackend* backend, std::vector<PortInfo>& ports) { List<RtMidiOut>(backend, ports); }

}  // namespace Platform::MIDI::Detail
