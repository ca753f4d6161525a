/*
 * Turns kettlor-emulator's command line into a CCommandLine. Each row of kOptions gives an
 * option's name, the argument text the help shows, its help text and an action of one of three
 * kinds: a flag, a number or a text. Add turns each row into a CLI11 option whose callback writes
 * straight into the CCommandLine, which it holds by reference, so `line` must outlive the parse.
 * ParseCommandLine sets up the shared style, adds every row and parses. Only after that does it
 * move --leave-after and --answer-after into the reenumeration, because they may come before
 * --reenumerate.
 */
#include "emulator/CommandLine.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tarn/text/Number.h"

namespace Emulator {

namespace {

namespace Ctrl = Tarn::Protocol::Ctrl;

// The name CLI11 puts in the help, in refusals and after --version.
constexpr const char* kProgram = "kettlor-emulator";

// An hour in milliseconds (60 × 60 × 1000): the top of every MS value.
constexpr uint64_t kMaxMs = 3600000;
// kMax16 and kMax32 are the widths of the fields that U16 and U32 cast into, so the parser's bound
// keeps those casts from cutting bits.
constexpr uint64_t kMax16 = 0xFFFF;
constexpr uint64_t kMax32 = 0xFFFFFFFF;
// Upper bounds the number parser checks before any value reaches COptions. Anything above them is
// refused with "is not a number from 0 to <max>".
constexpr uint64_t kMaxEraseUnit = 0x1000000;
constexpr uint64_t kMaxFlashSize = 0x4000000;
constexpr uint64_t kMaxBaud = 100000000;
// The bytes of a display entry go out as raw bytes.
constexpr uint64_t kMaxEntryByte = 0x7F;

// "F:S:T,..." or "none".
bool ParseEntries(std::string_view text, std::vector<CDisplayEntry>& entries)
{
    // Cleared first, so when --display is given twice the entries of the last one replace those of
    // the first.
    entries.clear();
    if (text == "none")
        return true;
    for (;;) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        uint8_t bytes[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            // The third byte has no colon after it, so it takes the rest of the item. For "0:2:1"
            // the loop reads "0", then "2", then "1". "1:2" fails at the second find, and an empty
            // item or a trailing comma fails at the first.
            const auto colon = i < 2 ? item.find(':') : item.size();
            if (colon == std::string_view::npos)
                return false;
            const auto v = Tarn::Text::ParseUnsigned(item.substr(0, colon), kMaxEntryByte);
            if (!v)
                return false;
            bytes[i] = static_cast<uint8_t>(*v);
            // The std::min keeps remove_prefix within the item when the third byte ends it. In
            // that case colon + 1 is one past its size.
            item.remove_prefix(std::min(colon + 1, item.size()));
        }
        entries.push_back({bytes[0], bytes[1], bytes[2]});
        if (comma == std::string_view::npos)
            return true;
        // Skips the comma. The next pass takes the item up to the following comma, or the rest of
        // the text.
        text.remove_prefix(comma + 1);
    }
}

// "500" waits 500 ms and leaves the updater's name as r starts it; "500:Upd" also names the update
// program's ports "Upd". "500:" and a bad number are refused. The whole optional is replaced, so a
// second --reenumerate wins.
bool ParseReenumeration(std::string_view text, std::optional<COptions::CReenumeration>& reenumerate)
{
    const auto colon = text.find(':');
    const auto ms = Tarn::Text::ParseUnsigned(text.substr(0, colon), kMaxMs);
    if (!ms)
        return false;
    COptions::CReenumeration r;
    r.after = std::chrono::milliseconds(*ms);
    if (colon != std::string_view::npos) {
        r.updaterName = std::string(text.substr(colon + 1));
        if (r.updaterName.empty())
            return false;
    }
    reenumerate = r;
    return true;
}

// What an option does with its value, as the command line hands it on: a
// flag sets something; a number, read by the one number parser up to `max`,
// is set when `takes` (if any) allows it, else refused with `refusal`; a
// text is set unless `set` refuses it, with `complaint` ("%s" standing for
// the value) or a plain refusal.
struct CFlag {
    // Run when the flag is on the command line.
    void (*set)(CCommandLine&);
};
struct CNumber {
    uint64_t max;
    void (*set)(CCommandLine&, uint64_t);
    // Null takes every number up to max. When takes returns false, the value is refused with
    // "<name>: <n>: " followed by refusal.
    bool (*takes)(uint64_t) = nullptr;
    const char* refusal = nullptr;
};
struct CText {
    // Returns false to refuse the value. complaint then becomes the reason, with its first "%s"
    // replaced by the value.
    bool (*set)(CCommandLine&, const char*);
    const char* complaint = nullptr;
};

struct COption {
    const char* name;
    const char* argument;  // as the help shows it; null for a flag
    const char* help;      // "\n" starts a further line
    // Which of the three handlings Add gives the row; Add tells them apart with std::get_if.
    std::variant<CFlag, CNumber, CText> action;
};

// Callers pass only values already bounded by kMax16 or kMax32, so nothing is lost here.
uint16_t U16(uint64_t n) { return static_cast<uint16_t>(n); }
uint32_t U32(uint64_t n) { return static_cast<uint32_t>(n); }

// One row per option, in the order the help lists them. Each row's action gets the CCommandLine
// being filled.
const COption kOptions[] = {
    {"--name", "NAME", "MIDI port name (default \"Kettlor Emulator\")",
     CText{[](CCommandLine& c, const char* v) {
         // Text options run once per occurrence, in order, so the last --name is the one kept.
         c.options.deviceName = v;
         return true;
     }}},
    {"--mode", "0|4", "program running at start: 0 the OS, 4 the update program (default 0)",
     CNumber{4, [](CCommandLine& c, uint64_t n) { c.options.mode = static_cast<int>(n); },
             [](uint64_t n) { return n == Ctrl::kProgramOs || n == Ctrl::kProgramUpdate; },
             "the program at start is 0 or 4"}},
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
    {"--reenumerate", "MS[:NAME]",
     "on each reboot request the ports go and come back after MS,\n"
     "the update program's under NAME (default: the same names)",
     CText{[](CCommandLine& c, const char* v) { return ParseReenumeration(v, c.options.reenumerate); },
           "'%s' is not MS[:NAME]"}},
    {"--leave-after", "MS", "with --reenumerate: the ports go only this long after the\nreboot request",
     CNumber{kMaxMs, [](CCommandLine& c, uint64_t n) { c.leaveAfter = std::chrono::milliseconds(n); }}},
    {"--answer-after", "MS",
     "with --reenumerate: the program booted answers only this long after\nthe ports are back",
     CNumber{kMaxMs, [](CCommandLine& c, uint64_t n) { c.answerAfter = std::chrono::milliseconds(n); }}},
    {"--erase-unit", "BYTES", "erase unit (default 4096)",
     CNumber{kMaxEraseUnit, [](CCommandLine& c, uint64_t n) { c.options.eraseUnit = U32(n); },
             [](uint64_t n) { return n != 0; }, "an erase unit has at least one byte"}},
    {"--flash-base", "ADDR", "first flash address (default 0)",
     CNumber{kMax32, [](CCommandLine& c, uint64_t n) { c.options.flashBase = U32(n); }}},
    {"--flash-size", "BYTES", "flash size (default 0x80000); the OS begins at 0x8000",
     CNumber{kMaxFlashSize, [](CCommandLine& c, uint64_t n) { c.options.flashSize = U32(n); }}},
    {"--display", "ENTRIES", "display entries F:S:T,... or none (default 0:2:1)",
     CText{[](CCommandLine& c, const char* v) { return ParseEntries(v, c.options.displayEntries); },
           "'%s' is neither F:S:T,... (bytes below 128) nor none"}},
    {"--baud", "BITS", "pace every byte both ways at this link speed (31250 for MIDI)",
     CNumber{kMaxBaud, [](CCommandLine& c, uint64_t n) { c.options.baud = static_cast<unsigned>(n); }}},
    {"--fault", "KIND[@N[+]]:ACTION[=VALUE]",
     "answer fault, repeatable; ACTION drop, negative[=R], badcrc,\n"
     "foreign, delay=MS, duplicate, wrongkind[=KIND]",
     CText{[](CCommandLine& c, const char* v) {
               // Each --fault that parses is appended, so several faults pile up in the order
               // given. One that does not parse refuses the whole command line.
               const auto f = ParseFault(v);
               if (f)
                   c.options.faults.push_back(*f);
               return f.has_value();
           },
           "'%s' is not a fault"}},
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
    {"--thru", nullptr, "every frame heard goes straight back out ahead of its answers, as soft thru does",
     CFlag{[](CCommandLine& c) { c.options.instrumentFaults.thru = true; }}},
    {"--state", "FILE",
     "load flash and versions at start (if the file exists), save them\n"
     "after each section, each reboot and at exit",
     CText{[](CCommandLine& c, const char* v) {
         c.statePath = v;
         return true;
     }}},
    {"--usb-gadget", nullptr,
     "speak through the USB MIDI gadget made at --gadget (its MIDI\n"
     "function's raw MIDI device), plugged in under --name, instead of\n"
     "ports of its own",
     CFlag{[](CCommandLine& c) { c.usbGadget = true; }}},
    {"--gadget", "PATH", "the gadget's folder in configfs\n(default /sys/kernel/config/usb_gadget/kettlor)",
     CText{[](CCommandLine& c, const char* v) {
         c.gadgetPath = v;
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

// The row as an option of the command line.
void Add(CLI::App& app, const COption& option, CCommandLine& line)
{
    // A std::string copy, captured by value in the callbacks, because the refusals are built from
    // it.
    const std::string name = option.name;
    CLI::Option* added = nullptr;
    if (const auto* flag = std::get_if<CFlag>(&option.action)) {
        // The callback gets the function pointer itself, not the row.
        added = app.add_flag_callback(
            name, [&line, set = flag->set] { set(line); }, option.help);
    } else if (const auto* number = std::get_if<CNumber>(&option.action)) {
        // `number` points into kOptions, an array that lives as long as the program, so the
        // callback can hold the pointer after Add returns.
        added = Cli::AddNumber(
            app, name, number->max,
            [&line, name, number](uint64_t n) {
                // For example "--erase-unit 0" is refused with "--erase-unit: 0: an erase unit has
                // at least one byte".
                if (number->takes && !number->takes(n))
                    Cli::RefuseValue(name + ": " + std::to_string(n) + ": " + number->refusal);
                number->set(line, n);
            },
            option.help);
    } else {
        // Text options take a vector, so that with Repeatable every occurrence reaches the
        // callback, not just the last.
        const auto& text = std::get<CText>(option.action);
        // Taken in the order given; for most the last one counts.
        added = Cli::Repeatable(app.add_option_function<std::vector<std::string>>(
            name,
            [&line, name, text](const std::vector<std::string>& values) {
                for (const auto& value : values) {
                    if (text.set(line, value.c_str()))
                        continue;
                    // For "--reenumerate x" this gives "--reenumerate: 'x' is not MS[:NAME]". A
                    // row without a complaint gets "'x' is not taken".
                    std::string why = text.complaint ? text.complaint : "'%s' is not taken";
                    if (const auto at = why.find("%s"); at != std::string::npos)
                        why.replace(at, 2, value);
                    Cli::RefuseValue(name + ": " + why);
                }
            },
            option.help));
    }
    // Flags have no argument. The others show theirs in the help, for example "MS[:NAME]".
    if (option.argument)
        added->type_name(option.argument);
}

}  // namespace

// Every callback writes into `line` during Cli::Parse. Any value refused there ends the parse with
// status 2 before the checks below run.
std::optional<int> ParseCommandLine(int argc, char** argv, CCommandLine& line)
{
    CLI::App app("A stand-in Kettlor on MIDI ports of its own, for dry runs of an update and for\ntests.",
                 kProgram);
    bool version = false;
    Cli::Setup(app, version);
    for (const auto& option : kOptions)
        Add(app, option, line);
    app.footer("Numbers are decimal or 0x-hex. Ctrl-C ends it with a summary of the instrument's\nstate.");
    // &version is passed, so --version prints "kettlor-emulator <version>" and returns 0 here.
    if (const auto status = Cli::Parse(app, argc, argv, &version))
        return status;
    auto& reenumerate = line.options.reenumerate;
    // leaveAfter and answerAfter have nowhere to go without a reenumeration, so giving either one
    // alone is refused with status 2.
    if ((line.leaveAfter || line.answerAfter) && !reenumerate)
        return Cli::Refuse(app, "--leave-after and --answer-after need --reenumerate");
    // Copied after the parse because a --reenumerate given later would have replaced the whole
    // reenumeration.
    if (line.leaveAfter)
        reenumerate->leaveAfter = *line.leaveAfter;
    if (line.answerAfter)
        reenumerate->answerAfter = *line.answerAfter;
    return std::nullopt;
}

}  // namespace Emulator
