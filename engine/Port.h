#pragma once
// The tool's one port to the instrument: the MIDI port the window and
// kettlor-flash give the engine.

#include <memory>

#include <wx/string.h>

#include "brisa/port/Port.h"
#include "engine/EnginePort.h"
#include "engine/FrameRing.h"

/// The MIDI port of the tool. It owns the stream attached to it.
class CPort : public CEnginePort {
public:
    CPort() = default;
    /// Deletes the owned stream (which closes its devices) while the port
    /// can still take its last events.
    ~CPort() override;

    /// Attaches `stream` (null: none) and takes ownership of it. The stream
    /// attached before is closed first, so that a device that has one user
    /// at a time opens again; what it still had in flight is dropped.
    Brisa::MIDI::CStream* SetStream(Brisa::MIDI::CStream* stream) override;
    bool AdoptStream(std::unique_ptr<Brisa::MIDI::CStream> stream) override
    {
        SetStream(stream.release());
        return true;
    }

    /// The largest message the tool sends: the size of the engine's send
    /// buffer, from which the image-transfer block of 99 bytes follows.
    static constexpr int kMaxMsgSize = 128;

    int GetMaxMsgSize() override { return kMaxMsgSize; }

    bool IsOpen() override { return true; }

    /// A description that lives for the whole run; never null.
    const CPortDevice* GetDevice() const override;

    /// Keep each frame in the ring of the last ones as it passes, with what
    /// became of it: sent, received, refused by the MIDI system, or not sent
    /// for want of an output.
    int Send(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream) override;
    unsigned Receive(Tarn::Port::CBitStream& stream) override;
    /// The last frames both ways, for a report of the run.
    const CFrameRing& GetFrames() const { return m_frames; }
    uint64_t SentCount() const override { return m_frames.Sent(); }
    /// The devices of the stream attached last, also once it was detached:
    /// after the drum came back under other names, those.
    const wxString& GetInUseIn() const { return m_inUseIn; }
    const wxString& GetInUseOut() const { return m_inUseOut; }

protected:
    /// A frame passed as `passage` says, on the GUI thread.
    virtual void OnFrame(Tarn::Text::EPassage, const uint8_t*, uint32_t) {}
    void OnStreamFailure(const Brisa::MIDI::CEventMIDIFailure& event) override;

private:
    void Log(Tarn::Text::EPassage passage, const uint8_t* bytes, uint32_t length);

    CFrameRing m_frames;
    std::unique_ptr<Brisa::MIDI::CStream> m_ownedStream;
    wxString m_inUseIn, m_inUseOut;
};
