#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace colour {

// A broken internal invariant: a bug, never an expected outcome. The libraries throw it at the
// point of the check; only the executable's main catches it, prints what() and exits with 101.
class InvariantError : public std::exception {
 public:
  explicit InvariantError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void fail_invariant(std::string message);

// For a text function handed a value that is none of its enumeration's cases: only a cast from an
// unchecked integer makes one, so it is a bug, reported with the enumeration and the raw value.
[[noreturn]] void fail_outside_enumeration(std::string_view enumeration, std::uint64_t value);

// Equality assertion whose report names both sides, left first.
void assert_equal(std::uint64_t left, std::uint64_t right);

}  // namespace colour
