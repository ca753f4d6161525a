#pragma once
// The known frames of the three protocols, one table each, shared by the
// codec's tests, the text form's tests and the fuzzer's seeds.

#include <string_view>
#include <utility>
#include <vector>

#include "Frames.h"

namespace FrameTest {

std::vector<CGolden> CtrlGoldenFrames();
std::vector<CGolden> ITGoldenFrames();
std::vector<CGolden> UIGoldenFrames();

/// The three tables, each with its protocol's name in the text form of
/// frames ("ctrl", "it", "ui").
inline std::vector<std::pair<const char*, std::vector<CGolden>>> GoldenTables()
{
    return {{"ctrl", CtrlGoldenFrames()}, {"it", ITGoldenFrames()}, {"ui", UIGoldenFrames()}};
}

inline const uint8_t kBytes123[] = {0x01, 0x02, 0x03};
inline const uint8_t kByteFF[] = {0xFF};
inline const Bytes kBlock99(99, 0xFF);
inline constexpr std::string_view kText40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";

}  // namespace FrameTest
