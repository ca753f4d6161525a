#pragma once
// kettlor-emulator's command line: one table of options, the help printed
// from it.

#include <string>

#include "emulator/Emulator.h"

namespace Emulator {

struct CCommandLine {
    COptions options;
    std::string statePath;
    std::string readyFile;
    bool trace = false;
};

/// Reads the options into `line`; false, with the reason on stderr, for
/// --help and for an option or value that is not taken.
bool ParseCommandLine(int argc, char** argv, CCommandLine& line);

/// The help, to stderr.
void PrintUsage();

}  // namespace Emulator
