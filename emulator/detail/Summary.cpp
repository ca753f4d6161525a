/*
 * Builds a plain-text report of the instrument: the running program, the intact OS in flash with
 * its size, address and CRC-32, the update program's version, the flash range and CRC, and the
 * display log. Each helper returns whole lines ending in a newline, and Summary joins them in that
 * order.
 */
#include "emulator/detail/Summary.h"

#include <cstdio>

#include "tarn/osimage/OsHeader.h"

namespace Emulator::Detail {

namespace {

std::string VersionText(CVersion v)
{
    char text[48];
    // Version 123 prints as v1.23; the remainder is zero-padded to two digits, so 105 prints as
    // v1.05.
    std::snprintf(text, sizeof text, "v%u.%02u build %u", v.version / 100u, v.version % 100u,
                  static_cast<unsigned>(v.build));
    return text;
}

std::string RunningText(int mode)
{
    switch (mode) {
    case kProgramOs: return "running: OS (mode 0)\n";
    case kProgramUpdate: return "running: update program (mode 4)\n";
    // Any other mode, such as -1, reads as rebooting.
    default: return "running: nothing (rebooting)\n";
    }
}

std::string OsText(const CPrograms& programs)
{
    const auto section = programs.OsSection();
    const auto os = Tarn::OsImage::IntactOs(section);
    if (!os)
        return "OS in flash: none intact\n";
    // The OS as installed: header and payload, what an image's section holds.
    const auto installed = section.first(Tarn::OsImage::kHeaderSize + os->payloadLength);
    char line[128];
    std::snprintf(line, sizeof line, "OS in flash: %s, %zu bytes at 0x%08X, CRC-32 0x%08X\n",
                  VersionText({os->version, os->build}).c_str(), installed.size(),
                  static_cast<unsigned>(programs.OsAddress()), Tarn::OsImage::Crc32(installed));
    return line;
}

std::string FlashText(const CFlash& flash)
{
    char line[128];
    std::snprintf(line, sizeof line, "flash: 0x%08X..0x%08X, CRC-32 0x%08X\n", flash.Base(),
                  static_cast<unsigned>(flash.Base() + flash.Size() - 1), flash.Crc());
    return line;
}

std::string DisplayText(const std::vector<CDisplayEvent>& display)
{
    std::string out = "display log: " + std::to_string(display.size()) + " entries\n";
    for (size_t i = 0; i < display.size(); ++i) {
        const CDisplayEvent& e = display[i];
        switch (e.kind) {
        case CDisplayEvent::Kind::Begin: out += "  begin\n"; break;
        case CDisplayEvent::Kind::End: out += "  end\n"; break;
        case CDisplayEvent::Kind::Text:
            out += "  text " + std::to_string(e.index) + " \"" + e.text + "\"\n";
            break;
        case CDisplayEvent::Kind::Progress: {
            // A run of progress values on one line: an update sends thousands.
            size_t last = i;
            // Only consecutive progress entries with the same index merge; e.g. values 1, 2, 3 at
            // index 0 print "progress 0 1..3 (3 values)".
            while (last + 1 < display.size() && display[last + 1].kind == e.kind &&
                   display[last + 1].index == e.index)
                ++last;
            out += "  progress " + std::to_string(e.index) + ' ' + std::to_string(e.value);
            if (last > i)
                out += ".." + std::to_string(display[last].value) + " (" + std::to_string(last - i + 1) +
                       " values)";
            out += '\n';
            // Skips the merged entries; the loop's increment then moves past the last of them.
            i = last;
            break;
        }
        }
    }
    return out;
}

}  // namespace

std::string Summary(const CPrograms& programs, const CFlash& flash, const std::vector<CDisplayEvent>& display)
{
    return RunningText(programs.Mode()) + OsText(programs) +
           "update program: " + VersionText(programs.Updater()) + '\n' + FlashText(flash) +
           DisplayText(display);
}

}  // namespace Emulator::Detail
