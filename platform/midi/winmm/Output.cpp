// A winmm output device: the output core's worker sends one message at a
// time, from a prepared header of our own, and waits for winmm's done. A
// device that does not finish in time is reset; one that keeps the header
// even then is left with it, and the next message goes out from another.

#include "platform/midi/winmm/Devices.h"

#include "platform/midi/winmm/Closing.h"
#include "platform/midi/winmm/Event.h"
#include "platform/midi/winmm/HeldDevice.h"

#include <atomic>
#include <vector>

namespace Platform::MIDI::Detail::WinMM {

namespace {

// A message takes 320 us a byte on a MIDI cable; a device is given twice
// that and a second more.
DWORD DoneWait(size_t length) { return static_cast<DWORD>(1000 + length * 640 / 1000); }
// A reset gives a message back at once.
constexpr DWORD kResetWait = 1000;

struct CMessage {
    MIDIHDR header{};
    std::vector<char> data;
};

// The part of an open device that winmm calls back into; left behind, with
// the messages it kept, when the device does not let go of them: its
// callback then still finds what it touches.
class COutputDevice {
public:
    explicit COutputDevice(const CFunctions& winmm) : m_winmm(winmm) {}

    COutputDevice(const COutputDevice&) = delete;
    COutputDevice& operator=(const COutputDevice&) = delete;

    Result Open(UINT id)
    {
        HMIDIOUT handle = nullptr;
        if (MMRESULT result = m_winmm.midiOutOpen(&handle, id, reinterpret_cast<DWORD_PTR>(&Callback),
                                                  reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION))
            return result;
        m_handle = handle;
        return kNoError;
    }

    // The output core's worker, one message at a time.
    Result Send(const uint8_t* bytes, size_t length)
    {
        if (length == 0 || length > MAXDWORD)
            return kInvalidParam;
        if (!m_message)
            m_message = std::make_unique<CMessage>();
        CMessage& message = *m_message;
        message.data.assign(bytes, bytes + length);
        message.header = MIDIHDR{};
        message.header.lpData = message.data.data();
        message.header.dwBufferLength = static_cast<DWORD>(length);
        message.header.dwBytesRecorded = static_cast<DWORD>(length);
        if (MMRESULT result = m_winmm.midiOutPrepareHeader(m_handle, &message.header, sizeof message.header))
            return result;
        m_inFlight.store(&message.header);
        m_done.Clear();  // of a done that came late
        Result sent = m_winmm.midiOutLongMsg(m_handle, &message.header, sizeof message.header);
        if (sent != kNoError) {
            // Never the device's: the header stays ours even when a device
            // that left will not unprepare it.
            m_inFlight.store(nullptr);
            m_winmm.midiOutUnprepareHeader(m_handle, &message.header, sizeof message.header);
            return sent;
        }
        if (!m_done.Wait(DoneWait(length))) {
            sent = kTimedOut;
            m_winmm.midiOutReset(m_handle);
            if (!m_done.Wait(kResetWait)) {
                Keep();
                return kTimedOut;
            }
        }
        m_inFlight.store(nullptr);
        // Done, yet refused: still the device's, unless it left and so
        // holds nothing any more.
        const MMRESULT unprepared =
            m_winmm.midiOutUnprepareHeader(m_handle, &message.header, sizeof message.header);
        if (unprepared != MMSYSERR_NOERROR && !IsGone(unprepared))
            Keep();
        return sent;
    }

    // kNoError when everything is winmm's no more and the object may go.
    Result Close()
    {
        if (!m_handle)
            return kNoError;
        m_winmm.midiOutReset(m_handle);  // gives back what the device kept, if it will
        std::erase_if(m_kept, [&](const std::unique_ptr<CMessage>& kept) {
            return m_winmm.midiOutUnprepareHeader(m_handle, &kept->header, sizeof kept->header) ==
                   MMSYSERR_NOERROR;
        });
        if (!m_kept.empty())
            return kTimedOut;
        return CloseWinMM(m_winmm.midiOutClose, m_handle);
    }

private:
    static void CALLBACK Callback(HMIDIOUT, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<COutputDevice*>(instance);
        if (msg == MOM_DONE && p1 == reinterpret_cast<DWORD_PTR>(self->m_inFlight.load()))
            self->m_done.Set();
    }

    // The device holds on to the message in flight: its memory stays.
    void Keep()
    {
        m_inFlight.store(nullptr);
        m_kept.push_back(std::move(m_message));
    }

    const CFunctions& m_winmm;
    HMIDIOUT m_handle = nullptr;
    CEvent m_done;  // set by the done of the header in flight
    std::atomic<const MIDIHDR*> m_inFlight{nullptr};
    std::unique_ptr<CMessage> m_message;  // made once, sent from again and again
    std::vector<std::unique_ptr<CMessage>> m_kept;
};

class COutputLink final : public IOutputLink {
public:
    explicit COutputLink(const CFunctions& winmm) : m_device(winmm) {}

    Result Open(UINT id) { return m_device->Open(id); }
    Result Send(const uint8_t* bytes, size_t length) override { return m_device->Send(bytes, length); }
    Result Close() override { return m_device.Close(); }

private:
    CHeldDevice<COutputDevice> m_device;
};

}  // namespace

Result OpenOutput(const CFunctions& winmm, UINT id, std::unique_ptr<IOutputLink>& link)
{
    auto opened = std::make_unique<COutputLink>(winmm);
    if (Result result = opened->Open(id))
        return result;
    link = std::move(opened);
    return kNoError;
}

}  // namespace Platform::MIDI::Detail::WinMM
