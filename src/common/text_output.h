#pragma once

#include <cstdio>
#include <string_view>

namespace velquon {

// Writes `text` to `stream` in one write and flushes it, so that lines of the two images or of
// a failure never interleave with other output. A failed write changes nothing: what would
// have been said cannot be said anywhere else.
void write_text(std::FILE* stream, std::string_view text);

}  // namespace velquon
