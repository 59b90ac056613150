#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "colour/invariant.h"
#include "colour/vec.h"

namespace velquon {

// What a decoder's sample storage takes before the file's data backs the size its header
// announces.
inline constexpr std::uint64_t kFirstGrowthBytes = std::uint64_t{1} << 24;

// Storage for `total` elements written front to back, taken in steps as they arrive, so that a
// header's word costs nothing until the data backs it. Its sizes are `total` halved k times
// (rounded up), the first at least `first` elements where the total allows: growing copies what
// is written, and the last step copies at most half of the whole, so the peak stays below one
// and a half times the whole.
template <class T>
class GrowingBuffer {
 public:
  GrowingBuffer(std::uint64_t total, std::uint64_t first) : total_(total), first_(first) {}

  // Makes [0, end) writable and keeps the first `filled` elements; end <= total.
  void reach(std::uint64_t filled, std::uint64_t end) {
    if (end <= capacity()) return;
    if (end > total_ || filled > capacity()) {
      colour::fail_invariant("growing buffer of " + std::to_string(total_) +
                             " elements asked for " + std::to_string(end));
    }
    const std::uint64_t wanted = capacity() == 0 ? std::max(end, std::min(total_, first_)) : end;
    int k = 63;
    while (k > 0 && halved(k) < wanted) --k;
    auto larger = colour::Vec<T>::zeroed(halved(k));
    if (filled != 0) std::memcpy(larger.data(), elements_.data(), filled * sizeof(T));
    elements_ = std::move(larger);
  }

  std::uint64_t capacity() const { return elements_.size(); }
  T* data() { return elements_.data(); }

  // The storage once all `total` elements are written.
  colour::Vec<T> take() {
    colour::assert_equal(capacity(), total_);
    return std::move(elements_);
  }

 private:
  // total / 2^k rounded up.
  std::uint64_t halved(int k) const {
    const std::uint64_t rest = total_ & ((std::uint64_t{1} << k) - 1);
    return (total_ >> k) + (rest != 0 ? 1 : 0);
  }

  std::uint64_t total_;
  std::uint64_t first_;
  colour::Vec<T> elements_;
};

}  // namespace velquon
