// kettlor-pnc: builds the OS image container the tool embeds, writes stand-in
// OS sections and shows what an image holds.

#include "tools/pnc/Builder.h"

#include "cli/CommandLine.h"
#include "image/PncImage.h"
#include "platform/file/ReadWholeFile.h"
#include "platform/file/WholeFile.h"
#include "platform/process/Process.h"
#include "tarn/osimage/OsHeader.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Pnc::Builder;

// Exit status for a failed build, standin or info run; status 2 for a refused command line comes
// from the Cli helpers.
constexpr int kFailed = 1;
// The bound for the standin subcommand's numbers. GenerateBytes then narrows version and build to
// 16 bits.
constexpr uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

int Fail(const std::string& message)
{
    // Returns kFailed so that callers can end with "return Fail(...)".
    std::cerr << "kettlor-pnc: " << message << "\n";
    return kFailed;
}

// Empty when the file could not be read; the reason is then printed.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path)
{
    try {
        // Any std::exception it throws becomes one printed line and an empty result. Callers then
        // return kFailed without printing again.
        return Platform::File::ReadWholeFile(path, Pnc::kMaxFileSize);
    } catch (const std::exception& e) {
        Fail(e.what());
        return std::nullopt;
    }
}

// Whole or not at all, so an interrupted build never leaves a short image
// that looks up to date.
int WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    try {
        Platform::File::WriteWholeFile(path, {bytes});
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}

int Build(const std::string& out, const std::vector<CSectionSpec>& specs)
{
    std::vector<CSection> sections;
    for (const CSectionSpec& wanted : specs) {
        CSection section;
        // The length is left 0 here; BuildImage fills it in from the bytes.
        section.entry = {wanted.id, wanted.version, wanted.build, wanted.address, 0};
        std::string error;
        // File sections are read here, before GenerateBytes, which returns nothing for them with
        // an empty error and would otherwise print a blank failure.
        if (wanted.source == CSectionSpec::ESource::File) {
            auto bytes = ReadFile(wanted.file);
            if (!bytes)
                return kFailed;
            section.bytes = std::move(*bytes);
        } else if (auto bytes = GenerateBytes(wanted, error)) {
            section.bytes = std::move(*bytes);
        } else {
            return Fail(error);
        }
        // Pushed in spec order, which becomes entry order: the first --section fills entry 0.
        sections.push_back(std::move(section));
    }
    std::string error;
    // Nothing is written unless every section was read or made and the whole image was built, so a
    // failure leaves `out` as it was.
    auto image = BuildImage(sections, error);
    if (!image) {
        return Fail(error);
    }
    return WriteFile(out, *image);
}

int StandIn(const std::string& out, const CSectionSpec& wanted)
{
    std::string error;
    // The subcommand does not go through ParseSection, so id and address stay 0 and are not
    // checked. Length and the 16-bit version and build are checked inside GenerateBytes.
    auto bytes = GenerateBytes(wanted, error);
    if (!bytes) {
        return Fail(error);
    }
    return WriteFile(out, *bytes);
}

int Info(const std::string& path)
{
    const auto bytes = ReadFile(path);
    if (!bytes)
        return kFailed;
    const PncImage image(bytes->data(), bytes->size());
    // The entries are listed even when the image does not validate, so a broken header can still
    // be inspected.
    std::printf("size %zu bytes, %s\n", bytes->size(), image.IsValid() ? "valid" : "NOT valid");
    for (int i = 0; i < static_cast<int>(Pnc::kEntryCount); ++i) {
        // Walks the slots by index, while every lookup below goes by the id found in the slot.
        if (!image.IsPresent(i)) {
            std::printf("entry %d: unused\n", i);
            continue;
        }
        const std::uint32_t id = image.IdAt(i);
        // Lookups go by id; a duplicate id shows its first entry, as the tool reads it.
        std::printf("entry %d: id %u, %s (version %u, build %u), address 0x%X, length %u\n", i, id,
                    FormatVersion(image.GetVersion(id), image.GetBuild(id)).c_str(), image.GetVersion(id),
                    image.GetBuild(id), image.GetAddress(id), image.GetLength(id));
        // The section's data and length are read only when the image validates, so the pointer and
        // length come from a checked header.
        if (id == Pnc::kSectionOS && image.IsValid()) {
            const std::uint8_t* data = image.GetSectionData(id);
            const std::span<const std::uint8_t> section(data, image.GetLength(id));
            // IntactOs reports the header only when the section holds an intact OS header;
            // otherwise one line says there is none.
            if (auto os = Tarn::OsImage::IntactOs(section)) {
                std::printf("  OS header: version %u, build %u, payload %u bytes, intact\n",
                            unsigned{os->version}, unsigned{os->build}, os->payloadLength);
            } else {
                std::printf("  no intact OS header\n");
            }
        }
    }
    // Status 1 for an image that does not validate, even though its entries were printed.
    return image.IsValid() ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    Platform::Process::LoadDllsFromSystemOnly();
    CLI::App app("Builds the OS image container the tool embeds, writes stand-in OS sections and\n"
                 "shows what an image holds.",
                 "kettlor-pnc");
    bool version = false;
    Cli::Setup(app, version);
    Cli::AddHelpAll(app);

    // Without a command: build an image.
    std::string out;
    std::vector<CSectionSpec> specs;
    app.add_option("-o", out, "the image to write")->type_name("OUT");
    // Each text is parsed as it arrives. One that does not parse goes to Cli::RefuseValue with the
    // parser's reason, prefixed by the text itself.
    Cli::Repeatable(app.add_option_function<std::vector<std::string>>(
                        "--section",
                        [&specs](const std::vector<std::string>& texts) {
                            for (const auto& text : texts) {
                                std::string error;
                                auto wanted = ParseSection(text, error);
                                if (!wanted)
                                    Cli::RefuseValue("--section " + text + ": " + error);
                                // Appended in command-line order, so "--section A --section B"
                                // puts A in entry 0 and B in entry 1.
                                specs.push_back(*wanted);
                            }
                        },
                        "a section of the image, up to four, in entry order:\n"
                        "id=N,version=N,build=N,address=N and one of file=PATH,\n"
                        "standin=LENGTH (a stand-in OS carrying version and build) or\n"
                        "pattern=LENGTH (opaque bytes); the other entries are unused"))
        ->type_name("FIELDS");
    app.footer("Numbers are decimal or 0x-hex.\n"
               "Exit status: 0 done, 1 the image could not be made or does not validate, 2 a\n"
               "command line refused.");

    CLI::App* standin = app.add_subcommand("standin", "write one stand-in OS section");
    std::string standinOut;
    CSectionSpec standinSpec;
    // Preset because the subcommand has no source key; the numbers go straight into this spec.
    standinSpec.source = CSectionSpec::ESource::StandIn;
    standin->add_option("-o", standinOut, "the file to write")->type_name("OUT")->required();
    Cli::AddNumber(*standin, "--length", standinSpec.length, kMax32, "its length in bytes")->required();
    Cli::AddNumber(*standin, "--version", standinSpec.version, kMax32, "the OS version it carries")
        ->required();
    Cli::AddNumber(*standin, "--build", standinSpec.build, kMax32, "its build")->required();

    CLI::App* info =
        app.add_subcommand("info", "print an image's header, whether it validates, and each OS\nheader");
    std::string infoFile;
    info->add_option("FILE", infoFile, "the image")->type_name("")->required();

    // When Cli::Parse gives a status, main returns it without doing any work.
    if (const auto status = Cli::Parse(app, argc, argv, &version))
        return *status;
    // The subcommands are checked first. With one of them given, any top-level -o or --section is
    // not used.
    if (standin->parsed())
        return StandIn(standinOut, standinSpec);
    if (info->parsed())
        return Info(infoFile);
    // Build mode needs both an output and at least one section; either one missing is refused as a
    // command-line error.
    if (out.empty() || specs.empty())
        return Cli::Refuse(app, "-o and at least one --section are needed");
    return Build(out, specs);
}
