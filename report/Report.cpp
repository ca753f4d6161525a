/*
 * Turns one update run into report text. Collect reads the engine's versions and state, the port's
 * device names and frame log, and the MIDI device list into a CReport whose parts are all strings.
 * Format then writes those parts as "Label: value" lines in a fixed order, followed by the frame
 * lines. The helpers above Collect do the per-part wording: versions, the MIDI backend, the engine
 * state and the MIDI failure.
 */
#include "report/Report.h"

#include <cstdio>

#include <wx/utils.h>

#include "brisa/midi/Device.h"
#include "engine/Port.h"
#include "engine/UpdateEngine.h"
#include "image/PncImage.h"
#include "kettlor/Identity.h"
#include "platform/midi/MidiService.h"

namespace Report {

namespace {

// 0xFFFF in either field is worded as an answer that carried no version. Version keeps that apart
// from 0/0, which it words as no answer at all.
constexpr uint16_t kNoVersion = 0xFFFF;

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

// The cases are tried in order. For example, 0/0 gives "no answer", 5/0xFFFF gives "answered
// without a version", and 2/17 gives FormatVersion(2, 17) followed by " (version 2, build 17)".
std::string Version(uint16_t version, uint16_t build)
{
    if (version == 0 && build == 0)
        return "no answer";
    if (version == kNoVersion || build == kNoVersion)
        return "answered without a version";
    return FormatVersion(version, build) + " (version " + std::to_string(version) + ", build " +
           std::to_string(build) + ")";
}

// The backend that carries a port: "alsa", "jack", "winmm", "virtual".
std::string Api(const wxString& name, bool input)
{
    // With both names empty, both calls answer "", so Collect's comparison of the two backends
    // makes the MIDI line empty rather than "in: , out: ".
    if (name.empty())
        return "";
    // The name is looked up in the input or the output list to get a device index. A negative
    // index, or a caps query that does not answer kNoError, is reported as "not found".
    const int32_t index = input ? Brisa::MIDI::FindMIDIInDevice(name) : Brisa::MIDI::FindMIDIOutDevice(name);
    Platform::MIDI::DeviceCaps caps{};
    if (index < 0 || (input ? Platform::MIDI::InGetDevCaps(static_cast<unsigned>(index), &caps)
                            : Platform::MIDI::OutGetDevCaps(static_cast<unsigned>(index), &caps)) !=
                         Platform::MIDI::kNoError)
        return "not found";
    // The backend name may fill caps.api with no terminating NUL, so strnlen stops at the end of
    // the array.
    return std::string(caps.api, strnlen(caps.api, sizeof caps.api));
}

// The switch names every state: the compiler says when one is added.
const char* StateName(int state)
{
    // An int outside the listed states matches no case and falls through to "unknown".
    switch (static_cast<CUpdateEngine::State>(state)) {
    case CUpdateEngine::Idle: return "Idle";
    case CUpdateEngine::Stopped: return "Stopped";
    case CUpdateEngine::WaitBootVersion: return "WaitBootVersion";
    case CUpdateEngine::WaitOsVersion: return "WaitOsVersion";
    case CUpdateEngine::CheckUpdateMode: return "CheckUpdateMode";
    case CUpdateEngine::AwaitUpdateMode: return "AwaitUpdateMode";
    case CUpdateEngine::RebootRequested: return "RebootRequested";
    case CUpdateEngine::WaitProtocols: return "WaitProtocols";
    case CUpdateEngine::StartingTransfer: return "StartingTransfer";
    case CUpdateEngine::Transferring: return "Transferring";
    case CUpdateEngine::CheckNewVersion: return "CheckNewVersion";
    case CUpdateEngine::RestartRequested: return "RestartRequested";
    case CUpdateEngine::AwaitRestart: return "AwaitRestart";
    }
    return "unknown";
}

// "gone; code 0x6: <the MIDI system's words>"
std::string Cause(const Brisa::Port::CFailure& failure)
{
    // The buffer holds "0x", the hex digits and the NUL.
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(failure.code));
    std::string cause = std::string(failure.KindName()) + "; \"" + Utf8(failure.device) + "\"";
    // The code and the system's words are added only for a real error code. A failure with
    // kNoError shows just its kind and the quoted device name.
    if (failure.code != Platform::MIDI::kNoError)
        cause += std::string("; code ") + code + ": " + Utf8(failure.words);
    return cause;
}

}  // namespace

CReport Collect(const char* program, const CUpdateEngine& engine, const CPort& port, const wxString& inName,
                const wxString& outName, const CUpdateEngine::CRunEnd& end)
{
    CReport r;
    r.program = std::string(program) + " " + Kettlor::Identity::kVersion;
    const CUpdateEngine::CVersions v = engine.GetVersions();
    // Here an image of 0/0 means none was checked, so this line overrides Version's "no answer"
    // wording.
    r.image =
        v.imageVersion == 0 && v.imageBuild == 0 ? "none checked" : Version(v.imageVersion, v.imageBuild);
    r.system = Utf8(wxGetOsDescription());
    // The port's last-used names win. When the port reports an empty name, the name chosen for the
    // run is used instead.
    const wxString& inUse = port.GetInUseIn().empty() ? inName : port.GetInUseIn();
    const wxString& outUse = port.GetInUseOut().empty() ? outName : port.GetInUseOut();
    const std::string inApi = Api(inUse, true);
    const std::string outApi = Api(outUse, false);
    // A shared backend is written once, e.g. "alsa". Different backends are written as "in: alsa,
    // out: jack".
    r.midi = inApi == outApi ? inApi : "in: " + inApi + ", out: " + outApi;
    r.inName = Utf8(inUse);
    r.outName = Utf8(outUse);
    // The chosen names stay empty unless they differ from the ones in use, so Format adds the
    // "(chosen: ...)" note only when the drum came back under another name.
    if (inUse != inName)
        r.chosenIn = Utf8(inName);
    if (outUse != outName)
        r.chosenOut = Utf8(outName);
    r.drumOs = Version(v.osVersion, v.osBuild);
    r.drumUpdate = Version(v.bootVersion, v.bootBuild);
    // The raw number goes before the name, so a state that StateName words as "unknown" still
    // shows its value.
    r.engineState = std::to_string(engine.GetState()) + " (" + StateName(engine.GetState()) + ")";
    r.failed = !end.finished;
    r.ended = Utf8(end.failure);
    if (end.cause)
        r.cause = Cause(*end.cause);
    // The total count and the kept lines are stored separately, so that Format can say "the last N
    // of M".
    r.frameCount = port.GetFrames().Count();
    r.frames = port.GetFrames().Lines();
    return r;
}

std::string Format(const CReport& r)
{
    // A lambda appends each labelled line. The MIDI failure line is added only when a cause was
    // found.
    std::string text = std::string(Kettlor::Identity::kProduct) + " report\n\n";
    const auto add = [&text](const char* label, const std::string& value) {
        text += std::string(label) + ": " + value + "\n";
    };
    add("Program", r.program);
    add("OS image", r.image);
    add("Operating system", r.system);
    add("MIDI system", r.midi);
    const auto port = [](const std::string& used, const std::string& chosen) {
        return "\"" + used + "\"" + (chosen.empty() ? "" : " (chosen: \"" + chosen + "\")");
    };
    add("MIDI in", port(r.inName, r.chosenIn));
    add("MIDI out", port(r.outName, r.chosenOut));
    add("Drum OS", r.drumOs);
    add("Drum update program", r.drumUpdate);
    add("Engine state", r.engineState);
    add("Result", r.failed ? "failed" : "succeeded");
    add("Ended with", r.ended);
    if (!r.cause.empty())
        add("MIDI failure", r.cause);
    // For example, 200 kept lines out of 5123 frames read "Frames: the last 200 of 5123".
    text += "\nFrames: the last " + std::to_string(r.frames.size()) + " of " + std::to_string(r.frameCount) +
            " (ms since the start, -> drum sent, <- drum received)\n";
    for (const std::string& line : r.frames)
        text += line + "\n";
    return text;
}

}  // namespace Report
