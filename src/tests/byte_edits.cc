/*
 * Builds and edits byte vectors for test files: appending integers in either byte order, reading
 * and overwriting big-endian words in place, searching for text, cutting prefixes and compressing
 * with zlib. The functions share no state. be32 and put_be32 index through vector::at, so an
 * offset that reaches past the end throws std::out_of_range instead of touching memory beyond the
 * vector.
 */
#include "byte_edits.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace velquon::test {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A count above 8 pads with zeros on the high side: put_be(out, 0x1234, 10) appends eight zero
// bytes, then 0x12 and 0x34.
void put_be(Bytes& out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
  }
}

void put_le(Bytes& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
  }
}

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) << 24 |
         static_cast<std::uint32_t>(bytes.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// `from` must not exceed the size. Bytes are compared with chars cast to unsigned, so text holding
// bytes above 0x7F still matches.
std::size_t find(const Bytes& bytes, const std::string& text, std::size_t from) {
  auto at = std::search(bytes.begin() + from, bytes.end(), text.begin(), text.end(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  if (at == bytes.end()) throw std::runtime_error("not found: " + text);
  return static_cast<std::size_t>(at - bytes.begin());
}

Bytes prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// compressBound gives the largest size compress2 can produce, so one call is enough; the vector is
// then shrunk to the bytes actually written.
Bytes deflate(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), raw.size(), 9) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

}  // namespace velquon::test
