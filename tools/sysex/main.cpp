// kettlor-sysex: decodes and builds the frames of the control, image-transfer
// and display protocols, for people debugging MIDI traffic and for scripts.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/process/Process.h"
#include "tarn/text/FrameLog.h"
#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"
#ifdef KETTLOR_SYSEX_MIDI
#include <wx/init.h>

#include "tools/sysex/Midi.h"
#endif

namespace {

using Cli::kUsageError;

constexpr const char* kProtocols = "ctrl, it or ui";
// Upper bound for --wait: 3,600,000 ms, one hour.
constexpr uint64_t kMaxWaitMs = 3600000;

// The arguments are joined with nothing between them, so one string "F0 7D" and two arguments F0
// 7D give the same bytes, and so do "F" "0".
int Decode(const CLI::App& app, const std::vector<std::string>& args)
{
    std::string hex;
    for (const auto& a : args)
        hex += a;
    const auto frame = Tarn::Text::ParseHex(hex);
    // args.empty() is also checked, so decode with no bytes at all is refused.
    if (!frame || args.empty())
        return Cli::Refuse(app, "expected the frame as hex bytes, e.g. F0 7D 7F 7F 07 00 00 5F F7");
    const auto r = Tarn::Text::DecodeFrame(*frame);
    std::printf("%s\n", r.line.c_str());
    // The line is printed even when the frame does not decode; only the exit status tells the
    // cases apart.
    return r.decoded ? 0 : 1;
}

// The frames of a report, decoded afresh from their bytes: the time, the
// direction and the line, one frame a line.
int DecodeReport(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kettlor-sysex: cannot read %s\n", path.c_str());
        return 1;
    }
    size_t frames = 0;
    bool decoded = true;
    for (std::string line; std::getline(in, line);) {
        // Drops a trailing carriage return, so reports with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto frame = Tarn::Text::ParseLoggedFrame(line);
        // Lines that are not logged frames are skipped silently.
        if (!frame)
            continue;
        ++frames;
        const auto r = Tarn::Text::DecodeFrame(frame->bytes);
        std::printf("%llu ms %s %s\n", static_cast<unsigned long long>(frame->ms),
                    Tarn::Text::PassageText(frame->passage), r.line.c_str());
        // One frame that fails to decode makes the status 1, but every frame is still printed.
        decoded = decoded && r.decoded;
    }
    // A file without any frame fails, so an unrelated file is not taken for an empty report.
    if (frames == 0) {
        std::fprintf(stderr, "kettlor-sysex: no frames in %s\n", path.c_str());
        return 1;
    }
    return decoded ? 0 : 1;
}

int Encode(const CLI::App& app, const std::string& proto, const std::string& className,
           const std::vector<std::string>& fields)
{
    const auto r = Tarn::Text::EncodeMessage(proto, className, fields);
    // The encoder's error text is reported through the command's refusal path.
    if (!r.ok)
        return Cli::Refuse(app, r.error);
    std::printf("%s\n", Tarn::Text::SpacedHex(r.frame).c_str());
    return 0;
}

int Classes(const CLI::App& app, const std::string& proto)
{
    const auto names = Tarn::Text::ClassNames(proto);
    // An empty name list is taken as an unknown protocol.
    if (names.empty())
        return Cli::Refuse(app, "unknown protocol '" + proto + "' (" + kProtocols + ")");
    for (const auto& n : names)
        std::printf("%s\n", n.c_str());
    return 0;
}

#ifdef KETTLOR_SYSEX_MIDI
int Ports()
{
    for (const auto& line : SysEx::PortLines())
        std::printf("%s\n", line.c_str());
    return 0;
}

int Query(const CLI::App& app, const SysEx::QueryOptions& options)
{
    std::string error;
    const int rc = SysEx::RunQuery(
        options,
        [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            // Flushing after each line lets a pipe see answers while the query is still waiting.
            std::fflush(stdout);
        },
        error);
    // Only the usage-error code is turned into a refusal with the reason; other codes are returned
    // as they are.
    if (rc == kUsageError)
        return Cli::Refuse(app, error);
    return rc;
}

// The device commands need the toolkit running.
template <class Run>
int WithToolkit(Run run)
{
    // wxInitializer keeps the toolkit up for the duration of run and shuts it down on return.
    wxInitializer wx;
    if (!wx.IsOk()) {
        std::fputs("kettlor-sysex: the toolkit failed to start\n", stderr);
        return 1;
    }
    return run();
}
#endif

// A message named by protocol, class and fields, as encode and query take it.
struct CMessageArgs {
    std::string proto;
    std::string className;
    std::vector<std::string> fields;

    // Positional order is PROTO, then CLASS, then every remaining argument as a field, because
    // FIELDS takes all of them.
    void AddTo(CLI::App& command)
    {
        command.add_option("PROTO", proto, std::string("the protocol: ") + kProtocols)
            ->type_name("")
            ->required();
        command.add_option("CLASS", className, "the message class, e.g. CQryVersion")
            ->type_name("")
            ->required();
        command
            .add_option("FIELDS", fields,
                        "Field=Value: integers decimal or 0x-hex; Data=0102FF; Text= takes\n"
                        "the rest; counted lists as the count, then the items\n"
                        "(Protocols=3,2:1,6:1,7:0)")
            ->type_name("")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Platform::Process::LoadDllsFromSystemOnly();
    CLI::App app("Decodes and builds the frames of the control, image-transfer and display protocols.",
                 "kettlor-sysex");
    bool version = false;
    // version is filled here and then checked by Cli::Parse below.
    Cli::Setup(app, version);
    Cli::AddHelpAll(app);
    app.footer("Exit status: 0 done; 1 a frame that does not decode, or no answer to a query;\n"
               "2 a command line refused.");

    CLI::App* decode =
        app.add_subcommand("decode", "decode one frame given as hex bytes (separate arguments or one\n"
                                     "string): '<proto> <Class> Field=Value ...'");
    std::vector<std::string> hex;
    auto* hexOption = decode->add_option("HEX", hex, "the frame's bytes")
                          ->type_name("")
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::string report;
    // excludes makes the parser reject a command line that gives both --report and HEX bytes.
    decode
        ->add_option("--report", report,
                     "decode the frames of a report of kettlor-flash or the window instead:\n"
                     "'<ms> ms -> drum <line>' or '<- drum', oldest first")
        ->type_name("FILE")
        ->excludes(hexOption);

    CLI::App* encode = app.add_subcommand(
        "encode", "print the frame of a message as hex bytes; omitted fields are 0 or\nthe class's default");
    CMessageArgs encoded;
    encoded.AddTo(*encode);

    CLI::App* classes = app.add_subcommand("classes", "list the message classes of a protocol");
    std::string classesProto;
    classes->add_option("PROTO", classesProto, std::string("the protocol: ") + kProtocols)
        ->type_name("")
        ->required();

#ifdef KETTLOR_SYSEX_MIDI
    CLI::App* ports =
        app.add_subcommand("ports", "list the MIDI input and output devices: direction, index, name,\nAPI");
    CLI::App* query = app.add_subcommand(
        "query", "send a frame to a device and print every frame that comes back\nwithin the wait");
    SysEx::QueryOptions queryOptions;
    query->add_option("--in", queryOptions.inName, "the MIDI input the answers come in on")
        ->type_name("NAME")
        ->required();
    query->add_option("--out", queryOptions.outName, "the MIDI output the frame goes to")
        ->type_name("NAME")
        ->required();
    Cli::AddNumber(*query, "--wait", queryOptions.waitMs, kMaxWaitMs,
                   "how long to listen for answers, in ms (default 2000)")
        ->type_name("MS");
    CMessageArgs queried;
    queried.AddTo(*query);
#endif

    // When Parse yields a status, main returns it without running any command.
    if (const auto status = Cli::Parse(app, argc, argv, &version))
        return *status;
    if (decode->parsed())
        return report.empty() ? Decode(*decode, hex) : DecodeReport(report);
    if (encode->parsed())
        return Encode(*encode, encoded.proto, encoded.className, encoded.fields);
    if (classes->parsed())
        return Classes(*classes, classesProto);
#ifdef KETTLOR_SYSEX_MIDI
    if (ports->parsed())
        return WithToolkit(&Ports);
    // The message arguments live in queried, so they are copied into queryOptions once parsing has
    // filled them.
    if (query->parsed()) {
        queryOptions.proto = queried.proto;
        queryOptions.className = queried.className;
        queryOptions.fields = queried.fields;
        return WithToolkit([&] { return Query(*query, queryOptions); });
    }
    // Reached when no subcommand was given.
    return Cli::Refuse(app, "a command is needed: decode, encode, classes, ports or query");
#else
    return Cli::Refuse(app, "a command is needed: decode, encode or classes");
#endif
}
