// ALSA, asked directly: RtMidi reports a sequencer that does not open on
// stderr, and libasound reports it again through its own handler.

#include "platform/midi/rtmidi/Systems.h"

#include <alsa/asoundlib.h>

namespace Platform::MIDI::Detail::Alsa {

namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

bool SequencerOpens()
{
    static const bool quiet = [] {
        snd_lib_error_set_handler(Quiet);
        return true;
    }();
    (void)quiet;
    // Opened as RtMidi opens it.
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return false;
    snd_seq_close(sequencer);
    return true;
}

}  // namespace Platform::MIDI::Detail::Alsa
