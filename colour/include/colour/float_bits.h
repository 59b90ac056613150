#pragma once

#include <bit>
#include <cstdint>

namespace colour {

// Constants whose last bit matters are written as their bit patterns, with the decimal beside
// them: a decimal literal alone invites a "tidier" value that rounds differently.
constexpr float f32(std::uint32_t bits) { return std::bit_cast<float>(bits); }
constexpr std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace colour
