// Writes the fuzzer's seed corpus: one file per golden frame of the three
// protocols, into the folder given.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "GoldenFrames.h"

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds DIR\n", stderr);
        return 2;
    }
    const std::pair<const char*, std::vector<FrameTest::CGolden>> tables[] = {
        {"ctrl", FrameTest::CtrlGoldenFrames()},
        {"it", FrameTest::ITGoldenFrames()},
        {"ui", FrameTest::UIGoldenFrames()},
    };
    for (const auto& [proto, table] : tables) {
        for (size_t i = 0; i < table.size(); ++i) {
            const std::string path = std::string(argv[1]) + '/' + FileName(proto, i, table[i].name);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(table[i].frame.data()),
                      static_cast<std::streamsize>(table[i].frame.size()));
            if (!out) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
