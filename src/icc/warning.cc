/*
 * Prints a warning to stderr as one line that starts with "Warning: ".
 */
#include "icc/warning.h"

#include <cstdio>
#include <string>

#include "common/text_output.h"

namespace velquon {

void write_warning(std::string_view message) {
  std::string line;
  // The 10 bytes are the 9-byte prefix plus the newline.
  line.reserve(message.size() + 10);
  line.append("Warning: ").append(message).push_back('\n');
  write_text(stderr, line);
}

}  // namespace velquon
