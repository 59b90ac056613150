/*
 * Joins step and cause into one message line and writes it to standard error.
 */
#include "common/failure.h"

#include <cstdio>

#include "common/text_output.h"

namespace velquon {

Failure::Failure(std::string_view step, std::string_view cause) {
  message.reserve(step.size() + 2 + cause.size());
  message.append(step).append(": ").append(cause);
}

void report(const Failure& failure) {
  std::string line;
  line.reserve(failure.message.size() + 1);
  // Appending the line feed here keeps the whole line in a single write.
  line.append(failure.message).push_back('\n');
  write_text(stderr, line);
}

}  // namespace velquon
