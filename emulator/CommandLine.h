#pragma once
// kettlor-emulator's command line: one table of options, handed to the
// command-line library, which prints the help from it.

#include <optional>
#include <string>

#include "emulator/Emulator.h"

namespace Emulator {

struct CCommandLine {
    COptions options;
    std::string statePath;
    std::string readyFile;
    bool trace = false;
};

/// Reads the options into `line`. Nothing when the emulator is to run;
/// else the exit status to end with: 0 after --help or --version (printed
/// on stdout), 2 after an option or value that is not taken (the reason on
/// stderr).
std::optional<int> ParseCommandLine(int argc, char** argv, CCommandLine& line);

}  // namespace Emulator
