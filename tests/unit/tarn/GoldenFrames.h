#pragma once
// The known frames of the three protocols, one table each, shared by the
// codec's tests and the analyzer's.

#include <string_view>
#include <vector>

#include "FrameTestSupport.h"

namespace FrameTest {

std::vector<CGolden> CtrlGoldenFrames();
std::vector<CGolden> ITGoldenFrames();
std::vector<CGolden> UIGoldenFrames();

/// Frames as the tool's protocol objects write them: IT version 1, display
/// version 1.
inline Bytes ITFrame(uint8_t id, const Bytes& payload) { return Framed(2, 1, id, payload); }
inline Bytes UIFrame(uint8_t id, const Bytes& payload) { return Framed(6, 1, id, payload); }

inline Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline const uint8_t kBytes123[] = {0x01, 0x02, 0x03};
inline const uint8_t kByteFF[] = {0xFF};
inline const Bytes kBlock99(99, 0xFF);
inline constexpr std::string_view kText40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";

}  // namespace FrameTest
