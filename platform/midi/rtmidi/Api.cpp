/*
 * Implements the shared RtMidi helpers: it filters the compiled APIs, checks ALSA and JACK before
 * RtMidi is asked, keeps error reports, wires input to a relay and follows a JACK server's
 * lifetime.
 */
#include "platform/midi/rtmidi/Api.h"

#include "platform/midi/Backend.h"
#include "platform/midi/rtmidi/Systems.h"

namespace Platform::MIDI::Detail {

namespace {

// RtMidi hands messages over whole; an empty one carries nothing.
void OnMessage(double, std::vector<unsigned char>* message, void* relay)
{
    if (message && !message->empty())
        static_cast<CMessageRelay*>(relay)->Push(message->data(), message->size());
}

}  // namespace

std::vector<RtMidi::Api> CompiledApis()
{
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::vector<RtMidi::Api> apis;
    // RTMIDI_DUMMY and UNSPECIFIED carry no ports, so an empty result means no usable API was
    // compiled.
    for (RtMidi::Api api : compiled)
        if (api != RtMidi::RTMIDI_DUMMY && api != RtMidi::UNSPECIFIED)
            apis.push_back(api);
    return apis;
}

bool CanStart(RtMidi::Api api)
{
    switch (api) {
    case RtMidi::LINUX_ALSA: return Alsa::SequencerOpens();
    case RtMidi::UNIX_JACK: return Jack::ServerAnswers();
    // Other APIs have no check here; RtMidi's constructor decides for them.
    default: return true;
    }
}

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

void CRtMidiReports::Note(RtMidiError::Type type, const std::string& text, void* self)
{
    auto* reports = static_cast<CRtMidiReports*>(self);
    // Debug warnings neither replace the words nor set a flag.
    if (type == RtMidiError::DEBUG_WARNING)
        return;
    {
        // The words are stored before a flag is set, so Failure, which reads them only after a
        // flag, finds this report's text.
        std::lock_guard guard(reports->m_lock);
        reports->m_words = text;
    }
    if (type == RtMidiError::WARNING)
        reports->m_warned.store(true);
    else
        reports->m_failed.store(true);
}

Result CRtMidiReports::Failure(Result otherwise) const
{
    if (!Complained())
        return otherwise;
    std::lock_guard guard(m_lock);
    return m_words.empty() ? kError : KeepSystemWords(m_words);
}

void RelayInput(RtMidiIn& midi, CMessageRelay& relay)
{
    midi.ignoreTypes(/*midiSysex*/ false, /*midiTime*/ true, /*midiSense*/ true);
    // On JACK's realtime thread for JACK ports: the relay hands over, never waits.
    midi.setCallback(OnMessage, &relay);
}

CLifeline::CLifeline(RtMidi::Api api) : m_jack(api == RtMidi::UNIX_JACK)
{
    // Only a JACK lifeline takes a server generation; ServerGone compares against it, and every
    // other API answers false.
    if (m_jack)
        m_generation = Jack::WatchServer();
}

bool CLifeline::ServerGone() const { return m_jack && Jack::ServerGone(m_generation); }

void CLifeline::Settle() const
{
    if (m_jack)
        Jack::AwaitCycles();
}

}  // namespace Platform::MIDI::Detail
