#pragma once
// A plain-text report of an update run for the user to send when asking
// for help: what ran against what, how it ended, and the last frames both
// ways. Nothing of the user's beyond that.

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "engine/UpdateEngine.h"

class CPort;

namespace Report {

/// What a report says, each part already as text.
struct CReport {
    std::string program;  ///< "kettlor-flash 0.1.0"
    std::string image;    ///< the image's version
    std::string system;   ///< the operating system
    std::string midi;     ///< the MIDI system of the chosen ports
    std::string inName;   ///< the devices in use at the end
    std::string outName;
    std::string chosenIn;  ///< the devices chosen, where the drum came back under others
    std::string chosenOut;
    std::string drumOs;      ///< the drum's OS as it answered
    std::string drumUpdate;  ///< the drum's update program as it answered
    std::string engineState;
    bool failed = false;
    std::string ended;  ///< the text that ended the run
    /// The failure of the MIDI devices behind it: its kind, the MIDI
    /// system's code and its own words; empty when none was.
    std::string cause;
    uint64_t frameCount = 0;
    std::vector<std::string> frames;  ///< Tarn::Text frame log lines, oldest first
};

/// Gathers the report of the run of `engine` over `port`. `program` names
/// the tool ("kettlor-flash"), whose version the report adds; `inName` and
/// `outName` are the ports chosen for the run, and the report names those
/// the port used last where they differ (the drum came back under other
/// names). `end` is how the run ended.
CReport Collect(const char* program, const CUpdateEngine& engine, const CPort& port, const wxString& inName,
                const wxString& outName, const CUpdateEngine::CRunEnd& end);

/// The report as the file holds it.
std::string Format(const CReport& report);

}  // namespace Report
