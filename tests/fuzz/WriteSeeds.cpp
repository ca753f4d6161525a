// Writes a fuzzer's seed corpus from the golden frames of the three
// protocols into the folder given: `frames` one file per frame, `lines` one
// file per frame that decodes, holding its decoded line.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "GoldenFrames.h"
#include "tarn/text/FrameText.h"

namespace {

// "ctrl_07_CRpyVersion_OS_3_00_b222": the protocol, the row's place and its
// name with everything but letters and digits made an underscore.
std::string FileName(const char* proto, size_t index, const std::string& rowName)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%s_%02zu_", proto, index);
    std::string name = prefix;
    for (char c : rowName)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

bool Write(const std::string& path, const void* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    if (!out)
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view kind = argc == 3 ? argv[1] : "";
    if (kind != "frames" && kind != "lines") {
        std::fputs("usage: fuzz_seeds frames|lines DIR\n", stderr);
        return 2;
    }
    const std::pair<const char*, std::vector<FrameTest::CGolden>> tables[] = {
        {"ctrl", FrameTest::CtrlGoldenFrames()},
        {"it", FrameTest::ITGoldenFrames()},
        {"ui", FrameTest::UIGoldenFrames()},
    };
    for (const auto& [proto, table] : tables) {
        for (size_t i = 0; i < table.size(); ++i) {
            const std::string path = std::string(argv[2]) + '/' + FileName(proto, i, table[i].name);
            const std::vector<uint8_t>& frame = table[i].frame;
            if (kind == "frames") {
                if (!Write(path, frame.data(), frame.size()))
                    return 1;
                continue;
            }
            const Tarn::Text::CFrameLine decoded = Tarn::Text::DecodeFrame(frame);
            if (decoded.decoded && !Write(path, decoded.line.data(), decoded.line.size()))
                return 1;
        }
    }
    return 0;
}
