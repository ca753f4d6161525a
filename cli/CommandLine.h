#pragma once
// The command lines of the console programs, all in one style: CLI11 with
// -h,--help and --version, a refused command line answered with one line
// "<program>: <why>" and exit status 2, and numbers read by the project's
// one number parser rather than by CLI11's own rules.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace Cli {

/// Exit status of a command line that is refused.
inline constexpr int kUsageError = 2;

/// The project's version ("0.1.0").
const char* Version();

/// Sets `app` up in the shared style: the help's layout (texts begin at
/// column 30; a text breaks its lines itself, at about 70 characters),
/// options that keep their last value when given twice (unless made
/// Repeatable), options spelt --name on every system (never /name), the
/// refusal text, and a --version flag that sets `version`.
void Setup(CLI::App& app, bool& version);

/// For a program of several commands: --help-all, the help of each
/// command after the program's.
void AddHelpAll(CLI::App& app);

/// Parses the command line. Nothing when the program is to go on; else its
/// exit status: 0 after --help (the help on stdout) and, when `version` is
/// given, after --version (PrintVersion); kUsageError after a refused
/// command line (the reason on stderr). A program that says more than its
/// version passes no `version` and looks at its flag itself.
std::optional<int> Parse(CLI::App& app, int argc, char** argv, const bool* version = nullptr);

/// "<program> <version>" on stdout.
void PrintVersion(const std::string& program);

/// Refuses a command line that parsed but does not make sense, as Parse
/// refuses one that does not parse: the reason on stderr, named by the
/// program (`app` may be one of its commands); returns kUsageError.
int Refuse(const CLI::App& app, const std::string& why);

/// Thrown from an option's callback: the value is refused with `why`, which
/// becomes the refusal's text as it is.
[[noreturn]] void RefuseValue(const std::string& why);

/// Makes `option` one that is given once per value, as often as wanted,
/// its values handed on in the order given; returns it.
CLI::Option* Repeatable(CLI::Option* option);

/// Adds option `name` whose value is an unsigned number up to `max`,
/// decimal or 0x-hex (Tarn::Text::ParseUnsigned): no sign, no octal, no
/// exponent. `set` gets the number; any other text is refused.
CLI::Option* AddNumber(CLI::App& app, const std::string& name, uint64_t max,
                       std::function<void(uint64_t)> set, const std::string& help);

template <class T>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, T& into, uint64_t max, const std::string& help)
{
    return AddNumber(
        app, name, max, [&into](uint64_t n) { into = static_cast<T>(n); }, help);
}

}  // namespace Cli
