#pragma once

#include <string>
#include <string_view>

namespace velquon {

// The exit status of every failure after the command line.
inline constexpr int FAILURE_STATUS = 101;

// What ends a run after the command line: one line on standard error made of the failed step's
// fixed text and, where the step has a cause (an error value's debug text, a library's or the
// operating system's text), ": " and that cause.
struct Failure {
  explicit Failure(std::string_view step) : message(step) {}
  Failure(std::string_view step, std::string_view cause);

  std::string message;  // the whole line, without its line feed
};

// Writes the failure's line to standard error in one write.
void report(const Failure& failure);

}  // namespace velquon
