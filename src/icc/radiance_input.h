#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

namespace velquon {

// Sequential buffered reading of a Radiance file. It never seeks, so pipes and FIFOs read like
// files. The first read past the end or the first failed read stops the input for good, and
// the decoder reports whichever of the two happened.
class RadianceInput {
 public:
  explicit RadianceInput(std::FILE* file);

  // The next byte, or -1 once the input has stopped.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return buffer_[pos_++];
  }
  // The next `n` bytes; false once the input has stopped before all of them arrived.
  bool read(std::uint8_t* out, std::size_t n);

  bool past_end() const { return past_end_; }
  const std::optional<int>& read_errno() const { return read_errno_; }

 private:
  bool refill();

  std::FILE* file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool past_end_ = false;
  std::optional<int> pending_errno_;
  std::optional<int> read_errno_;
};

}  // namespace velquon
