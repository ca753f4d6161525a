// Prints every golden frame of the three protocols, one a line:
// <protocol> TAB <row name> TAB <frame as spaced hex>. Scripts feed them to
// the programs that read frames, such as kettlor-sysex built for another
// system, and compare what comes back.

#include <cstdio>

#include "GoldenFrames.h"

int main()
{
    for (const auto& [proto, table] : FrameTest::GoldenTables()) {
        for (const FrameTest::CGolden& row : table)
            std::printf("%s\t%s\t%s\n", proto, row.name.c_str(), FrameTest::Hex(row.frame).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
