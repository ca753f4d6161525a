// kettlor-pnc: builds the OS image container the tool embeds, writes stand-in
// OS sections and shows what an image holds.

#include "tools/pnc/Builder.h"

#include "image/PncImage.h"
#include "platform/file/WholeFile.h"
#include "tarn/osimage/OsHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Pnc::Builder;

constexpr int kUsage = 2;
constexpr int kFailed = 1;

void Usage(std::ostream& out)
{
    out << "usage:\n"
           "  kettlor-pnc -o OUT --section FIELDS [--section FIELDS ...]\n"
           "      build an image of up to four sections, in the order given; the other\n"
           "      entries are unused. FIELDS: id=N,version=N,build=N,address=N and one of\n"
           "      file=PATH, standin=LENGTH (a stand-in OS carrying version and build) or\n"
           "      pattern=LENGTH (opaque bytes). Numbers decimal or 0x-hex.\n"
           "  kettlor-pnc standin -o OUT --length N --version N --build N\n"
           "      write one stand-in OS section\n"
           "  kettlor-pnc info FILE\n"
           "      print an image's header, whether it validates, and each OS header\n";
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Fail(const std::string& message)
{
    std::cerr << "kettlor-pnc: " << message << "\n";
    return kFailed;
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

int UsageError(const std::string& message)
{
    std::cerr << "kettlor-pnc: " << message << "\n";
    Usage(std::cerr);
    return kUsage;
}

int Build(int argc, char** argv)
{
    std::string out;
    std::vector<CSectionSpec> specs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-o" || arg == "--section") && i + 1 >= argc) {
            return UsageError(arg + " needs a value");
        }
        if (arg == "-o") {
            out = argv[++i];
        } else if (arg == "--section") {
            std::string error;
            auto wanted = ParseSection(argv[++i], error);
            if (!wanted) {
                return UsageError("--section " + std::string(argv[i]) + ": " + error);
            }
            specs.push_back(*wanted);
        } else {
            return UsageError("unexpected argument '" + arg + "'");
        }
    }
    if (out.empty() || specs.empty()) {
        return UsageError("-o and at least one --section are needed");
    }

    std::vector<CSection> sections;
    for (const CSectionSpec& wanted : specs) {
        CSection section;
        section.entry = {wanted.id, wanted.version, wanted.build, wanted.address, 0};
        std::string error;
        if (wanted.source == CSectionSpec::ESource::File) {
            if (!ReadFile(wanted.file, section.bytes)) {
                return Fail("cannot read " + wanted.file + ": " + std::strerror(errno));
            }
        } else if (auto bytes = GenerateBytes(wanted, error)) {
            section.bytes = std::move(*bytes);
        } else {
            return Fail(error);
        }
        sections.push_back(std::move(section));
    }
    std::string error;
    auto image = BuildImage(sections, error);
    if (!image) {
        return Fail(error);
    }
    return WriteFile(out, *image);
}

int StandIn(int argc, char** argv)
{
    std::string out;
    std::string length, version, build;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return UsageError(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "-o") {
            out = value;
        } else if (arg == "--length") {
            length = value;
        } else if (arg == "--version") {
            version = value;
        } else if (arg == "--build") {
            build = value;
        } else {
            return UsageError("unexpected argument '" + arg + "'");
        }
    }
    if (out.empty() || length.empty() || version.empty() || build.empty()) {
        return UsageError("standin needs -o, --length, --version and --build");
    }
    std::string error;
    auto wanted =
        ParseSection("id=0,address=0,version=" + version + ",build=" + build + ",standin=" + length, error);
    if (!wanted) {
        return UsageError(error);
    }
    auto bytes = GenerateBytes(*wanted, error);
    if (!bytes) {
        return Fail(error);
    }
    return WriteFile(out, *bytes);
}

int Info(int argc, char** argv)
{
    if (argc != 3) {
        return UsageError("info takes one file");
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(argv[2], bytes)) {
        return Fail(std::string("cannot read ") + argv[2] + ": " + std::strerror(errno));
    }
    const PncImage image(bytes.data(), bytes.size());
    std::printf("size %zu bytes, %s\n", bytes.size(), image.IsValid() ? "valid" : "NOT valid");
    for (int i = 0; i < static_cast<int>(Pnc::kEntryCount); ++i) {
        if (!image.IsPresent(i)) {
            std::printf("entry %d: unused\n", i);
            continue;
        }
        const std::uint32_t id = image.IdAt(i);
        // Lookups go by id; a duplicate id shows its first entry, as the tool reads it.
        std::printf("entry %d: id %u, %s (version %u, build %u), address 0x%X, length %u\n", i, id,
                    FormatVersion(image.GetVersion(id), image.GetBuild(id)).c_str(), image.GetVersion(id),
                    image.GetBuild(id), image.GetAddress(id), image.GetLength(id));
        if (id == Pnc::kSectionOS && image.IsValid()) {
            const std::uint8_t* data = image.GetSectionData(id);
            const std::span<const std::uint8_t> section(data, image.GetLength(id));
            if (auto os = Tarn::OsImage::IntactOs(section)) {
                std::printf("  OS header: version %u, build %u, payload %u bytes, intact\n",
                            unsigned{os->version}, unsigned{os->build}, os->payloadLength);
            } else {
                std::printf("  no intact OS header\n");
            }
        }
    }
    return image.IsValid() ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        Usage(std::cout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "standin") == 0) {
        return StandIn(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0) {
        return Info(argc, argv);
    }
    return Build(argc, argv);
}
