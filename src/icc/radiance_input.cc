/*
 * Buffers a Radiance file for sequential reads through 64 KiB chunks from fread. get and read
 * serve bytes from the buffer and call refill when it runs dry. A read error is held in
 * pending_errno_ until the bytes fetched with it are used up. After that, past_end_ or read_errno_
 * stops the input.
 */
#include "icc/radiance_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velquon {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

}  // namespace

RadianceInput::RadianceInput(std::FILE* file)
    : file_(file), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes)) {}

bool RadianceInput::refill() {
  if (past_end_ || read_errno_) return false;
  // A failed read may still have delivered bytes: they are decoded before the error counts.
  if (pending_errno_) {
    read_errno_ = pending_errno_;
    return false;
  }
  pos_ = 0;
  end_ = std::fread(buffer_.get(), 1, kBufferBytes, file_);
  // ferror is checked only after a short read. A full buffer cannot have hit an error.
  if (end_ < kBufferBytes && std::ferror(file_)) pending_errno_ = errno;
  // Example: fread returns 100 bytes and sets ferror. The call returns true, and the next refill
  // moves the error into read_errno_.
  if (end_ > 0) return true;
  if (pending_errno_) {
    read_errno_ = pending_errno_;
  } else {
    past_end_ = true;
  }
  return false;
}

bool RadianceInput::read(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    if (pos_ == end_ && !refill()) return false;
    std::size_t take = std::min(n, end_ - pos_);
    std::memcpy(out, buffer_.get() + pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
  return true;
}

}  // namespace velquon
