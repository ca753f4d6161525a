#pragma once
// kettlor-emulator's command line: one table of options, handed to the
// command-line library, which prints the help from it.

#include <chrono>
#include <optional>
#include <string>

#include "emulator/Emulator.h"

namespace Emulator {

struct CCommandLine {
    COptions options;
    std::string statePath;
    std::string readyFile;
    bool trace = false;
    /// Speak through a USB MIDI gadget instead of ports of its own.
    bool usbGadget = false;
    std::string gadgetPath = "/sys/kernel/config/usb_gadget/kettlor";
    /// Given apart from --reenumerate, in any order, and put into it.
    std::optional<std::chrono::milliseconds> leaveAfter;
    std::optional<std::chrono::milliseconds> answerAfter;
};

/// Reads the options into `line`. Nothing when the emulator is to run;
/// else the exit status to end with: 0 after --help or --version (printed
/// on stdout), 2 after an option or value that is not taken (the reason on
/// stderr).
std::optional<int> ParseCommandLine(int argc, char** argv, CCommandLine& line);

}  // namespace Emulator
