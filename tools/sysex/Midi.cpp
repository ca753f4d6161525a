/*
 * Lists MIDI devices and runs one query over a live stream. RunQuery builds the request, checks
 * that both named devices exist, and opens a stream whose SysEx events reach a CCollector. It then
 * sends the frame and polls until the wait ends, printing each collected frame once. The
 * collector's frame list is the state shared by the event handler and the polling loop.
 */
#include "tools/sysex/Midi.h"

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/event.h>

#include "brisa/midi/Device.h"
#include "brisa/midi/Events.h"
#include "brisa/midi/Stream.h"
#include "platform/midi/DeviceList.h"
#include "tarn/text/FrameText.h"

namespace SysEx {

namespace PM = Platform::MIDI;

std::vector<std::string> PortLines()
{
    std::vector<std::string> lines;
    // Devices with an empty name are skipped; each line gives direction, index, name and system,
    // separated by tabs.
    const auto add = [&](const char* dir, PM::Direction direction) {
        for (const PM::ListedDevice& d : PM::ListDevices(direction))
            if (!d.name.empty())
                lines.push_back(std::string(dir) + '\t' + std::to_string(d.index) + '\t' + d.name + '\t' +
                                d.system);
    };
    add("in", PM::Direction::In);
    add("out", PM::Direction::Out);
    return lines;
}

namespace {

// Collects the stream's SysEx events on the thread that polls it.
class CCollector final : public wxEvtHandler {
public:
    CCollector() { Bind(Brisa::MIDI::EVT_MIDI_SYSEX, &CCollector::OnSysEx, this); }

    std::vector<std::vector<uint8_t>> frames;

private:
    void OnSysEx(Brisa::MIDI::CEventSysEx& event)
    {
        int32_t length = 0;
        const uint8_t* data = event.GetData(&length);
        // A non-positive length gives an empty frame instead of a negative range.
        frames.emplace_back(data, data + (length > 0 ? length : 0));
    }
};

}  // namespace

int RunQuery(const QueryOptions& options, const std::function<void(const std::string&)>& print,
             std::string& error)
{
    // The request is built before any device is touched, so a bad message fails without MIDI
    // setup.
    const auto request = Tarn::Text::EncodeMessage(options.proto, options.className, options.fields);
    if (!request.ok) {
        error = request.error;
        return 2;
    }
    const wxString in = wxString::FromUTF8(options.inName);
    const wxString out = wxString::FromUTF8(options.outName);
    if (Brisa::MIDI::FindMIDIInDevice(in) < 0) {
        error = "no MIDI input named '" + options.inName + "' (kettlor-sysex ports lists them)";
        return 2;
    }
    if (Brisa::MIDI::FindMIDIOutDevice(out) < 0) {
        error = "no MIDI output named '" + options.outName + "' (kettlor-sysex ports lists them)";
        return 2;
    }

    CCollector collector;
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = in;
    ports.m_outName = out;
    Brisa::MIDI::CStream stream(ports, &collector, -1);
    // A name that was found may still fail to open; the error names the input when input failed,
    // otherwise the output.
    if (!stream.HasInput() || !stream.HasOutput()) {
        error =
            std::string("the MIDI ") + (stream.HasInput() ? "output" : "input") + " device would not open";
        return 2;
    }

    // The sent frame is printed, decoded, before it is posted.
    print("-> " + Tarn::Text::DecodeFrame(request.frame).line);
    stream.PostSysEx(
        Brisa::MIDI::CSysExData(request.frame.data(), static_cast<int32_t>(request.frame.size())));

    size_t printed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.waitMs);
    // do/while runs at least once, so even a zero wait processes pending events once. Processing
    // them delivers queued SysEx events to the collector on this thread, and printed indexes the
    // first frame not yet shown.
    do {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        for (; printed < collector.frames.size(); ++printed)
            print("<- " + Tarn::Text::DecodeFrame(collector.frames[printed]).line);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    // 0 when anything came back and 1 when nothing did, matching the tool's exit status.
    return printed > 0 ? 0 : 1;
}

}  // namespace SysEx
