#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "colour/invariant.h"

namespace velquon {

// A value outside its enumeration's cases can only come from a bug (a cast, a corrupted
// object), so it is a broken invariant wherever it is met, never a text or a road of its own.
template <typename Enum>
[[noreturn]] void fail_unknown_case(std::string_view enumeration, Enum value) {
  colour::fail_outside_enumeration(enumeration,
                                   static_cast<std::uint64_t>(std::to_underlying(value)));
}

}  // namespace velquon
