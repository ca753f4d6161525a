#include "cli/CommandLine.h"

#include <cstdio>
#include <iostream>

#include "kettlor/Identity.h"
#include "tarn/text/Number.h"

namespace Cli {

namespace {

// Where the options' help texts begin.
constexpr std::size_t kHelpColumn = 30;

std::string Hint() { return "Run with --help for more information."; }

}  // namespace

const char* Version() { return Kettlor::Identity::kVersion; }

void Setup(CLI::App& app, bool& version)
{
    app.get_formatter()->column_width(kHelpColumn);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Options are --name on every system: CLI11 would take /name for one on
    // Windows, and so a path that begins with '/' for an unknown option.
    app.allow_windows_style_options(false);
    app.failure_message([](const CLI::App* refusing, const CLI::Error& e) {
        return refusing->get_name() + ": " + e.what() + "\n" + Hint() + "\n";
    });
    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_flag("--version", version, "print the program's version and exit");
}

void AddHelpAll(CLI::App& app)
{
    app.set_help_all_flag("--help-all", "print the help of every command and exit");
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv, const bool* version)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help goes to stdout with status 0; every refusal ends with 2,
        // whatever number CLI11 gives its kind of error.
        const int status = app.exit(e, std::cout, std::cerr);
        return status == 0 ? 0 : kUsageError;
    }
    if (version && *version) {
        PrintVersion(app.get_name());
        return 0;
    }
    return std::nullopt;
}

void PrintVersion(const std::string& program) { std::printf("%s %s\n", program.c_str(), Version()); }

int Refuse(const CLI::App& app, const std::string& why)
{
    // Named by the program, also when a command of it refuses.
    const CLI::App* program = &app;
    while (program->get_parent())
        program = program->get_parent();
    std::fprintf(stderr, "%s: %s\n%s\n", program->get_name().c_str(), why.c_str(), Hint().c_str());
    return kUsageError;
}

void RefuseValue(const std::string& why) { throw CLI::ValidationError(why); }

CLI::Option* Repeatable(CLI::Option* option)
{
    // Without the last two, one occurrence would swallow the arguments
    // after its value too, and the help would say so with "...".
    return option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->expected(1)->allow_extra_args(false);
}

CLI::Option* AddNumber(CLI::App& app, const std::string& name, uint64_t max,
                       std::function<void(uint64_t)> set, const std::string& help)
{
    return app
        .add_option_function<std::string>(
            name,
            [name, max, set = std::move(set)](const std::string& text) {
                const auto n = Tarn::Text::ParseUnsigned(text, max);
                if (!n)
                    RefuseValue(name + ": '" + text + "' is not a number from 0 to " + std::to_string(max) +
                                " (decimal, or hex after 0x)");
                set(*n);
            },
            help)
        ->type_name("N");
}

}  // namespace Cli
