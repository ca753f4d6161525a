#include "emulator/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarn/text/Number.h"

namespace Emulator {

namespace {

constexpr const char* kProgram = "kettlor-emulator";
// Where the help texts begin, and the indent of their further lines.
constexpr size_t kHelpColumn = 26;

constexpr uint64_t kMaxMs = 3600000;
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;
constexpr uint64_t kMaxEraseUnit = 0x1000000;
constexpr uint64_t kMaxFlashSize = 0x4000000;
constexpr uint64_t kMaxBaud = 100000000;
// The bytes of a display entry go out as raw bytes.
constexpr uint64_t kMaxEntryByte = 0x7F;

// "F:S:T,..." or "none".
bool ParseEntries(std::string_view text, std::vector<CDisplayEntry>& entries)
{
    entries.clear();
    if (text == "none")
        return true;
    for (;;) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        uint8_t bytes[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            const auto colon = i < 2 ? item.find(':') : item.size();
            if (colon == std::string_view::npos)
                return false;
            const auto v = Tarn::Text::ParseUnsigned(item.substr(0, colon), kMaxEntryByte);
            if (!v)
                return false;
            bytes[i] = static_cast<uint8_t>(*v);
            item.remove_prefix(std::min(colon + 1, item.size()));
        }
        entries.push_back({bytes[0], bytes[1], bytes[2]});
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// What an option does with its value, in the shape a command-line library
// takes it: a flag sets something; a number, read by the one number parser
// up to `max`, is set when `takes` (if any) allows it; a text is set unless
// `set` refuses it.
struct CFlag {
    void (*set)(CCommandLine&);
};
struct CNumber {
    uint64_t max;
    void (*set)(CCommandLine&, uint64_t);
    bool (*takes)(uint64_t) = nullptr;
};
struct CText {
    bool (*set)(CCommandLine&, const char*);
    // Printed after a missing or refused value, "%s" standing for the
    // value; null for none.
    const char* complaint = nullptr;
};

struct COption {
    const char* name;
    const char* argument;  // as the help shows it; null for a flag
    const char* help;      // "\n" starts a further line
    std::variant<CFlag, CNumber, CText> action;
};

uint16_t U16(uint64_t n) { return static_cast<uint16_t>(n); }
uint32_t U32(uint64_t n) { return static_cast<uint32_t>(n); }

const COption kOptions[] = {
    {"--name", "NAME", "MIDI port name (default \"Kettlor Emulator\")",
     CText{[](CCommandLine& c, const char* v) {
         c.options.deviceName = v;
         return true;
     }}},
    {"--mode", "0|4", "program running at start: 0 the OS, 4 the update program (default 0)",
     CNumber{4, [](CCommandLine& c, uint64_t n) { c.options.mode = static_cast<int>(n); },
             [](uint64_t n) { return n == 0 || n == 4; }}},
    {"--os-version", "V", "version of the OS in flash at start, in hundredths (default 200)",
     CNumber{kMax16, [](CCommandLine& c, uint64_t n) { c.options.osVersion = U16(n); }}},
    {"--os-build", "B", "its build (default 100)",
     CNumber{kMax16, [](CCommandLine& c, uint64_t n) { c.options.osBuild = U16(n); }}},
    {"--updater-version", "V", "version of the update program (default 100)",
     CNumber{kMax16, [](CCommandLine& c, uint64_t n) { c.options.updaterVersion = U16(n); }}},
    {"--updater-build", "B", "its build (default 1)",
     CNumber{kMax16, [](CCommandLine& c, uint64_t n) { c.options.updaterBuild = U16(n); }}},
    {"--reboot-ms", "MS", "silence after a reboot request (default 1000)",
     CNumber{kMaxMs,
             [](CCommandLine& c, uint64_t n) { c.options.rebootTime = std::chrono::milliseconds(n); }}},
    {"--erase-unit", "BYTES", "erase unit (default 4096)",
     CNumber{kMaxEraseUnit, [](CCommandLine& c, uint64_t n) { c.options.eraseUnit = U32(n); },
             [](uint64_t n) { return n != 0; }}},
    {"--flash-base", "ADDR", "first flash address (default 0)",
     CNumber{kMax32, [](CCommandLine& c, uint64_t n) { c.options.flashBase = U32(n); }}},
    {"--flash-size", "BYTES", "flash size (default 0x80000); the OS begins at 0x8000",
     CNumber{kMaxFlashSize, [](CCommandLine& c, uint64_t n) { c.options.flashSize = U32(n); }}},
    {"--display", "ENTRIES", "display entries F:S:T,... or none (default 0:2:1)",
     CText{[](CCommandLine& c, const char* v) { return ParseEntries(v, c.options.displayEntries); },
           "--display takes F:S:T,... (bytes below 128) or none"}},
    {"--baud", "BITS", "pace every byte both ways at this link speed (31250 for MIDI)",
     CNumber{kMaxBaud, [](CCommandLine& c, uint64_t n) { c.options.baud = static_cast<unsigned>(n); }}},
    {"--fault", "KIND[@N[+]]:ACTION[=VALUE]",
     "answer fault, repeatable; ACTION drop, negative[=R], badcrc,\n"
     "foreign, delay=MS, duplicate, wrongkind",
     CText{[](CCommandLine& c, const char* v) {
               const auto f = ParseFault(v);
               if (f)
                   c.options.faults.push_back(*f);
               return f.has_value();
           },
           "not a fault: %s"}},
    {"--stay-in-os", nullptr, "a reboot into the update program leaves the OS running",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.stayInOs = true; }}},
    {"--never-return", nullptr, "silent for good after a reboot request",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.neverReturns = true; }}},
    {"--no-it", nullptr, "the update program lists no image-transfer protocol",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.noImageTransfer = true; }}},
    {"--display-v2", nullptr, "the display is listed in version 2",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.displayVersion2 = true; }}},
    {"--display-silent", nullptr, "the display never answers",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.displaySilent = true; }}},
    {"--erase-unit-zero", nullptr, "the memory information names an erase unit of 0",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.eraseUnitZero = true; }}},
    {"--first-list-count", "N", "count of the first memory information list (0 or 17 for faults)",
     CNumber{kMax16, [](CCommandLine& c,
                        uint64_t n) { c.options.instrumentFaults.firstListCount = static_cast<int>(n); }}},
    {"--stale", "MS", "every answer this much late",
     CNumber{kMaxMs, [](CCommandLine& c,
                        uint64_t n) { c.options.instrumentFaults.staleMs = static_cast<unsigned>(n); }}},
    {"--state", "FILE",
     "load flash and versions at start (if the file exists), save them\n"
     "after each section, each reboot and at exit",
     CText{[](CCommandLine& c, const char* v) {
         c.statePath = v;
         return true;
     }}},
    {"--trace", nullptr, "print each frame: '-> drum' arriving, '<- drum' answered",
     CFlag{[](CCommandLine& c) { c.trace = true; }}},
    {"--ready-file", "FILE", "written once the ports exist (a line \"ready\" goes to stdout too)",
     CText{[](CCommandLine& c, const char* v) {
         c.readyFile = v;
         return true;
     }}},
};

void Complain(std::string_view complaint, const char* value)
{
    std::string text(complaint);
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value ? value : "");
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// Takes the option, and its value when it has one; false when refused.
bool Apply(const COption& option, const char* value, CCommandLine& line)
{
    if (const auto* flag = std::get_if<CFlag>(&option.action)) {
        flag->set(line);
        return true;
    }
    if (const auto* number = std::get_if<CNumber>(&option.action)) {
        const auto n = value ? Tarn::Text::ParseUnsigned(value, number->max) : std::nullopt;
        if (!n) {
            std::fprintf(stderr, "%s: %s needs a number up to %llu\n", kProgram, option.name,
                         static_cast<unsigned long long>(number->max));
            return false;
        }
        if (number->takes && !number->takes(*n))
            return false;
        number->set(line, *n);
        return true;
    }
    const auto& text = std::get<CText>(option.action);
    if (!value)
        std::fprintf(stderr, "%s: %s needs a value\n", kProgram, option.name);
    else if (text.set(line, value))
        return true;
    if (text.complaint)
        Complain(text.complaint, value);
    return false;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CCommandLine& line)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const COption* option = nullptr;
        for (const auto& o : kOptions)
            if (arg == o.name)
                option = &o;
        if (!option) {
            if (arg != "--help" && arg != "-h")
                std::fprintf(stderr, "%s: unknown option %s\n", kProgram, argv[i]);
            return false;
        }
        if (!Apply(*option, i + 1 < argc ? argv[i + 1] : nullptr, line))
            return false;
        if (option->argument)
            ++i;
    }
    return true;
}

void PrintUsage()
{
    std::string text = std::string("usage: ") + kProgram + " [options]\n";
    for (const auto& o : kOptions) {
        std::string head = std::string("  ") + o.name;
        if (o.argument)
            head += std::string(" ") + o.argument;
        text += head;
        // The help begins at its column, or on the next line under it.
        text += head.size() < kHelpColumn ? std::string(kHelpColumn - head.size(), ' ')
                                          : '\n' + std::string(kHelpColumn, ' ');
        for (const char* c = o.help; *c; ++c) {
            text += *c;
            if (*c == '\n')
                text += std::string(kHelpColumn, ' ');
        }
        text += '\n';
    }
    std::fputs(text.c_str(), stderr);
}

}  // namespace Emulator
