#pragma once
// What the engine needs of the application's port, declared below the
// application so that the engine does not depend on it.

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/string.h>

#include "brisa/port/Latch.h"
#include "brisa/port/Port.h"

/// What the port tells the engine's messages about the far end.
class CPortDevice {
public:
    wxString GetName() const { return "Device"; }
};

/// The application port as the engine sees it: a MIDI port that knows
/// whether it is open, describes its device and tells when its input hears
/// its own output without an answer following.
class CEnginePort : public Brisa::Port::CPortMIDI {
public:
    CEnginePort();
    ~CEnginePort() override;

    virtual bool IsOpen() = 0;
    /// A description that lives for the whole run; never null.
    virtual const CPortDevice* GetDevice() const = 0;

    /// A checked frame of a kind that only the tool sends (a query or a
    /// request) is one of the tool's own come back: through an instrument
    /// with soft thru, which still answers, or through a loop (a MIDI thru
    /// led back, a loop-back port), which never does. Such frames reach
    /// their protocols like any other; the tool's handlers of queries and
    /// requests do nothing. While nothing but such frames has come in on
    /// the stream, `unanswered` is called when no answer has arrived within
    /// `answerWaitMs` of the first of them. Once something answered, echoes
    /// are a soft thru's and never shorten the wait for an answer. Null:
    /// nobody is told. Attaching a stream forgets what the one before it
    /// heard.
    void OnOwnFrame(int answerWaitMs, std::function<void()> unanswered);
    /// True once the input of the current stream was heard to echo.
    bool HearsItself() const { return m_echo.IsSet(); }
    /// How many frames left for the drum since the port was made (sent and
    /// not refused); 0 where the port does not count them.
    virtual uint64_t SentCount() const { return 0; }

    Brisa::MIDI::CStream* SetStream(Brisa::MIDI::CStream* stream) override;
    /// Attaches `stream` and owns it from now on, closing the one before.
    /// A port that owns no streams refuses (false) and `stream` is closed.
    virtual bool AdoptStream(std::unique_ptr<Brisa::MIDI::CStream> stream)
    {
        (void)stream;
        return false;
    }
    /// As AdoptStream (null: none), for the same drum on devices opened
    /// anew (back after its reboot): what it answered before still counts.
    bool ReattachDrum(std::unique_ptr<Brisa::MIDI::CStream> stream);
    /// Opens the devices of the attached stream anew, the old ones closed
    /// first, as the same drum's (ReattachDrum). A device that will not open
    /// now is told as a failure of the new stream. False when there is no
    /// stream or the port owns none.
    bool ReopenDrum();
    unsigned Receive(Tarn::Port::CBitStream& stream) override;

private:
    class CAnswerWatch : public Brisa::Port::CTimeoutHandler {
    public:
        explicit CAnswerWatch(CEnginePort& port) : m_port(port) {}
        void OnTimeout() override { m_port.OnNoAnswer(); }

    private:
        CEnginePort& m_port;
    };

    void OnNoAnswer();

    std::function<void()> m_unanswered;
    int m_answerWaitMs = 0;
    CAnswerWatch m_answerWatch{*this};
    // Set by the first of our frames the current stream's input heard.
    Brisa::Port::CLatch m_echo;
    // Something that only the drum sends came in since the ports were chosen.
    bool m_drumAnswered = false;
};
