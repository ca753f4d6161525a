/*
 * Builds kettlor-flash's command-line parser, with each option writing straight into the caller's
 * CFlashOptions, and prints the version line under the same program name. ParseFlashOptions
 * declares every option first, then sets the default wait, then hands argc and argv to Cli::Parse,
 * whose result it returns unchanged.
 */
#include "tools/flash/Options.h"

#include "cli/CommandLine.h"
#include "engine/DrumFinder.h"

namespace {

constexpr const char* kProgram = "kettlor-flash";
// The largest value the --wait number is given as its bound: 60000 ms per MIDI output.
constexpr uint64_t kMaxWaitMs = 60000;

}  // namespace

std::optional<int> ParseFlashOptions(int argc, char** argv, CFlashOptions& options)
{
    CLI::App app("Installs the embedded OS image, or the one --image names, into the drum on the\n"
                 "given MIDI ports.",
                 kProgram);
    Cli::Setup(app, options.version);
    // get_option finds the --version option that Cli::Setup registered, so it must follow Setup;
    // only its description is replaced here.
    app.get_option("--version")
        ->description("print the program's version and the OS version of the image it\n"
                      "would install, and exit");

    // Makes a setter bound by reference to one wxString member and converts the UTF-8 text, so
    // port names with non-ASCII letters are kept. The reference points into the caller's options,
    // which outlive the parse.
    const auto name = [](wxString& into) {
        return [&into](const std::string& v) { into = wxString::FromUTF8(v); };
    };
    app.add_option_function<std::string>("--in", name(options.in),
                                         "MIDI input the drum sends on (default: the window's choice,\n"
                                         "else the drum that answers)")
        ->type_name("NAME");
    app.add_option_function<std::string>("--out", name(options.out),
                                         "MIDI output to the drum (default: as for --in)")
        ->type_name("NAME");
    app.add_option("--image", options.image,
                   "install this image file instead of the embedded image, after the\n"
                   "same checks")
        ->type_name("FILE");
    app.add_flag("--list-ports", options.listPorts, "list the MIDI ports and exit");
    app.add_flag("--detect", options.detect,
                 "list the port pairs on which a drum answers, with what it runs,\nand exit");
    // The callback turns the parsed count into milliseconds. For example, "--wait 500" stores 500
    // ms.
    Cli::AddNumber(
        app, "--wait", kMaxWaitMs, [&options](uint64_t ms) { options.wait = std::chrono::milliseconds(ms); },
        "how long each MIDI output is given to answer while the drum is\nlooked for, in ms (default " +
            std::to_string(CDrumFinder::kDefaultWait.count()) + ")")
        ->type_name("MS");
    app.add_flag("--trace", options.trace, "write every frame to stderr (-> drum, <- drum)");
    app.add_option("--report", options.report,
                   "write a report of the run to this file at its end, also of a good\n"
                   "one (a failed run leaves one in the reports folder without it)")
        ->type_name("FILE");
    // English unless asked otherwise: scripts read these texts.
    app.add_option("--language", options.language,
                   "show the status texts in this language (\"auto\": the user's;\n"
                   "default: English)")
        ->type_name("LANG");
    app.footer("Without --in and --out it uses the ports the window remembered; with none\n"
               "remembered, or remembered ones that are not there now, the one drum that\n"
               "answers on any port pair.\n"
               "Exit status: 0 only after \"Update completed successfully.\" (--detect: a drum\n"
               "answered); 1 when it failed; 2 for a command line refused.");
    // Set before the parse, so a --wait callback run during Cli::Parse overwrites it. This
    // replaces the struct's own 300 ms with the finder's default, which the help text above also
    // shows.
    options.wait = CDrumFinder::kDefaultWait;
    return Cli::Parse(app, argc, argv);
}

void PrintFlashVersion() { Cli::PrintVersion(kProgram); }
