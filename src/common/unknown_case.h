#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "colour/invariant.h"

namespace velquon {

// A value outside its enumeration's cases can only come from a bug (a cast, a corrupted
// object), so it is a broken invariant wherever it is met, never a text or a road of its own.
template <typename Enum>
[[noreturn]] void fail_unknown_case(std::string_view enumeration, Enum value) {
  colour::fail_invariant(std::string(enumeration) + " has no case of value " +
                         std::to_string(std::to_underlying(value)));
}

}  // namespace velquon
