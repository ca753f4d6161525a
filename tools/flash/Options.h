#pragma once
// kettlor-flash's command line.

#include <chrono>
#include <optional>
#include <string>

#include <wx/string.h>

struct CFlashOptions {
    wxString in;
    wxString out;
    /// An image file to install instead of the embedded image.
    std::string image;
    bool listPorts = false;
    bool detect = false;
    /// How long each output is given to answer while the drum is looked for.
    std::chrono::milliseconds wait{300};
    bool trace = false;
    /// Where to write the run's report at its end, however it ends; a run
    /// that fails without it leaves one in the reports folder.
    std::string report;
    bool version = false;
    /// The language of the status texts: empty for English, "auto" for the
    /// user's, else a code such as "de".
    std::string language;
};

/// Reads the command line into `options`. Nothing when the program is to go
/// on; else its exit status: 0 after --help, 2 after a refused command
/// line (the reason on stderr).
std::optional<int> ParseFlashOptions(int argc, char** argv, CFlashOptions& options);

/// Prints the program's version line.
void PrintFlashVersion();
