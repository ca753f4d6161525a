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

    /// Keep each frame in the ring of the last ones as it passes.
    int Send(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream) override;
    unsigned Receive(Tarn::Port::CBitStream& stream) override;
    /// The last frames both ways, for a report of the run.
    const CFrameRing& GetFrames() const { return m_frames; }

private:
    CFrameRing m_frames;
    std::unique_ptr<Brisa::MIDI::CStream> m_ownedStream;
};
