// kettlor-sysex: decodes and builds the frames of the control, image-transfer
// and display protocols, for people debugging MIDI traffic and for scripts.

#include <cstdio>
#include <string>
#include <vector>

#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"
#include "tarn/text/Number.h"
#ifdef KETTLOR_SYSEX_MIDI
#include <wx/init.h>

#include "tools/sysex/Midi.h"
#endif

namespace {

constexpr int kUsageError = 2;

int Usage()
{
    std::fputs(
        "usage:\n"
        "  kettlor-sysex decode HEX...\n"
        "      Decodes one frame given as hex bytes (separate arguments or one string).\n"
        "  kettlor-sysex encode <ctrl|it|ui> <Class> [Field=Value ...]\n"
        "      Prints the frame of a message; omitted fields are 0 or the class's default.\n"
        "  kettlor-sysex classes <ctrl|it|ui>\n"
        "      Lists the message classes of a protocol.\n"
#ifdef KETTLOR_SYSEX_MIDI
        "  kettlor-sysex ports\n"
        "      Lists the MIDI input and output devices: direction, index, name, API.\n"
        "  kettlor-sysex query --in NAME --out NAME [--wait MS] <ctrl|it|ui> <Class> [Field=Value ...]\n"
        "      Sends the frame to the device and prints every frame that comes back\n"
        "      within MS milliseconds (default 2000).\n"
#endif
        ,
        stderr);
    return kUsageError;
}

int Decode(const std::vector<std::string>& args)
{
    std::string hex;
    for (const auto& a : args)
        hex += a;
    const auto frame = Tarn::Text::ParseHex(hex);
    if (!frame || args.empty()) {
        std::fputs("kettlor-sysex: expected the frame as hex bytes, e.g. F0 7D 7F 7F 07 00 00 5F F7\n",
                   stderr);
        return kUsageError;
    }
    const auto r = Tarn::Text::DecodeFrame(*frame);
    std::printf("%s\n", r.line.c_str());
    return r.decoded ? 0 : 1;
}

int Encode(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage();
    const auto r =
        Tarn::Text::EncodeMessage(args[0], args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (!r.ok) {
        std::fprintf(stderr, "kettlor-sysex: %s\n", r.error.c_str());
        return kUsageError;
    }
    std::printf("%s\n", Tarn::Text::SpacedHex(r.frame).c_str());
    return 0;
}

int Classes(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage();
    const auto names = Tarn::Text::ClassNames(args[0]);
    if (names.empty()) {
        std::fprintf(stderr, "kettlor-sysex: unknown protocol '%s' (ctrl, it or ui)\n", args[0].c_str());
        return kUsageError;
    }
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

int Query(const std::vector<std::string>& args)
{
    SysEx::QueryOptions options;
    size_t i = 0;
    for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
        if (args[i] == "--in") {
            options.inName = args[i + 1];
        } else if (args[i] == "--out") {
            options.outName = args[i + 1];
        } else if (args[i] == "--wait") {
            const auto ms = Tarn::Text::ParseUnsigned(args[i + 1], 3600000);
            if (!ms)
                return Usage();
            options.waitMs = static_cast<int>(*ms);
        } else {
            return Usage();
        }
    }
    if (options.inName.empty() || options.outName.empty() || args.size() < i + 2)
        return Usage();
    options.proto = args[i];
    options.className = args[i + 1];
    options.fields.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 2, args.end());

    std::string error;
    const int rc = SysEx::RunQuery(
        options,
        [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        },
        error);
    if (rc == kUsageError)
        std::fprintf(stderr, "kettlor-sysex: %s\n", error.c_str());
    return rc;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "decode")
        return Decode(args);
    if (command == "encode")
        return Encode(args);
    if (command == "classes")
        return Classes(args);
#ifdef KETTLOR_SYSEX_MIDI
    if (command == "ports" || command == "query") {
        wxInitializer wx;
        if (!wx.IsOk()) {
            std::fputs("kettlor-sysex: the toolkit failed to start\n", stderr);
            return 1;
        }
        return command == "ports" ? Ports() : Query(args);
    }
#endif
    return Usage();
}
