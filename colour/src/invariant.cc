/*
 * Builds the text of each invariant report and throws it as InvariantError; nothing here catches
 * it.
 */
#include "colour/invariant.h"

namespace colour {

void fail_invariant(std::string message) { throw InvariantError(std::move(message)); }

void fail_outside_enumeration(std::string_view enumeration, std::uint64_t value) {
  fail_invariant(std::string(enumeration) + " value " + std::to_string(value) +
                 " is outside the enumeration");
}

void assert_equal(std::uint64_t left, std::uint64_t right) {
  // Equal values return silently; 3 against 4 reports left: 3, then right: 4 on the next line.
  if (left != right) {
    fail_invariant("assertion `left == right` failed\n  left: " + std::to_string(left) +
                   "\n right: " + std::to_string(right));
  }
}

}  // namespace colour
