#pragma once

// Building and editing the bytes of files in the tests: integers in either byte order, text,
// concatenation, search, cutting and zlib compression.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquon::test {

using Bytes = std::vector<std::uint8_t>;

// The characters as bytes, without a terminating NUL.
Bytes bytes_of(std::string_view text);

// `a` followed by `b`.
Bytes operator+(Bytes a, const Bytes& b);
Bytes concat(const std::vector<Bytes>& parts);

// Append the low `count` bytes of `value`, most or least significant first.
void put_be(Bytes& out, std::uint64_t value, int count);
void put_le(Bytes& out, std::uint64_t value, int count);

// The big-endian 32-bit value at `at`, read or overwritten.
std::uint32_t be32(const Bytes& bytes, std::size_t at);
void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value);

// The offset of the first `text` at or after `from`; throws when there is none.
std::size_t find(const Bytes& bytes, const std::string& text, std::size_t from = 0);

// The first n bytes.
Bytes prefix(const Bytes& bytes, std::size_t n);

// zlib's compress2 at level 9.
Bytes deflate(const Bytes& raw);

}  // namespace velquon::test
