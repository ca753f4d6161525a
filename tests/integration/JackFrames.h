#pragma once
// The frames of the JACK test, known to both ends: request i carries its
// number in its first two payload bytes, then (i * 37) % 118 bytes that
// follow from it, so each end can tell a frame that arrived whole, in
// order, from one that did not.

#include <cstdint>
#include <optional>
#include <vector>

namespace JackTest {

/// The protocol type both ends speak.
inline constexpr int kType = 5;
/// The drum answers request `id` (always even) with `id | kAnswer`.
inline constexpr uint8_t kAnswer = 0x01;

inline uint8_t RequestId(int i) { return static_cast<uint8_t>((2 * i) & 0x7E); }

inline std::vector<uint8_t> Payload(int i)
{
    std::vector<uint8_t> payload = {static_cast<uint8_t>((i >> 7) & 0x7F), static_cast<uint8_t>(i & 0x7F)};
    const size_t filler = static_cast<size_t>((i * 37) % 118);
    for (size_t k = 0; k < filler; ++k)
        payload.push_back(static_cast<uint8_t>((k * 3 + static_cast<size_t>(i)) & 0x7F));
    return payload;
}

/// The number of a request with this id and payload; nothing when the frame
/// is not one of the test's, whole.
inline std::optional<int> Number(uint32_t id, const std::vector<uint8_t>& payload)
{
    if (payload.size() < 2)
        return std::nullopt;
    const int i = payload[0] << 7 | payload[1];
    if ((id & ~uint32_t{kAnswer}) != RequestId(i) || payload != Payload(i))
        return std::nullopt;
    return i;
}

}  // namespace JackTest
