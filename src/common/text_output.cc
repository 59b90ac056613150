/*
 * Writes text with a single fwrite, then flushes the stream at once.
 */
#include "common/text_output.h"

namespace velquon {

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace velquon
