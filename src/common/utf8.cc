#include "common/utf8.h"

#include <cstdint>

namespace velquon {
namespace {

// How a UTF-8 sequence starts at the front of `s` (not empty): its length when it is valid,
// otherwise the length of its longest valid beginning (at least 1).
struct Utf8Step {
  bool valid;
  std::size_t length;
};

Utf8Step utf8_step(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {true, 1};
  std::size_t length;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {false, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool ok = i < s.size() && (i == 1 ? byte(i) >= low && byte(i) <= high
                                            : byte(i) >= 0x80 && byte(i) <= 0xBF);
    if (!ok) return {false, i};
  }
  return {true, length};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Step step = utf8_step(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = utf8_step(bytes);
    if (step.valid) {
      text.append(bytes.substr(0, step.length));
    } else {
      text.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(step.length);
  }
  return text;
}

}  // namespace velquon
