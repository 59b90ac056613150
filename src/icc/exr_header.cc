#include "icc/exr_header.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/os_error.h"

namespace velquon {

namespace {

constexpr std::uint32_t kMagic = 20000630;
constexpr std::uint32_t kMultiPart = 0x1000;
// The long-name form allows 255 characters; with its NUL that is the most a name can take.
constexpr std::size_t kLongestName = 256;
// Values are read in steps of this size, so memory follows the bytes that arrive.
constexpr std::size_t kStep = 1 << 16;

// Everything read is kept, in order, for the library to read again.
class Reader {
 public:
  explicit Reader(std::FILE* file) : file_(file) {}

  // Appends up to n bytes; false when fewer arrived.
  bool take(std::size_t n) {
    std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    std::size_t got = std::fread(bytes_.data() + at, 1, n, file_);
    bytes_.resize(at + got);
    return got == n;
  }

  std::optional<std::uint32_t> u32() {
    unsigned char le[4];
    const std::size_t got = std::fread(le, 1, sizeof le, file_);
    bytes_.insert(bytes_.end(), le, le + got);
    if (got != sizeof le) return std::nullopt;
    return static_cast<std::uint32_t>(le[0]) | static_cast<std::uint32_t>(le[1]) << 8 |
           static_cast<std::uint32_t>(le[2]) << 16 | static_cast<std::uint32_t>(le[3]) << 24;
  }

  // A NUL-terminated name; nothing when the file ends first or it is too long.
  std::optional<std::string> name() {
    std::string text;
    while (text.size() < kLongestName) {
      if (!take(1)) return std::nullopt;
      if (bytes_.back() == '\0') return text;
      text += bytes_.back();
    }
    return std::nullopt;
  }

  bool value(std::uint64_t size) {
    for (std::uint64_t left = size; left > 0;) {
      std::uint64_t step = std::min<std::uint64_t>(left, kStep);
      if (!take(step)) return false;
      left -= step;
    }
    return true;
  }

  bool read_failed() const { return std::ferror(file_) != 0; }

  // The bytes read, or the cause when the file could not be read.
  std::expected<std::vector<char>, std::string> finish() {
    if (read_failed()) return std::unexpected("read error: " + os_error_text(errno));
    return std::move(bytes_);
  }

 private:
  std::FILE* file_;
  std::vector<char> bytes_;
};

// The library reads the value of these types by their layout, whatever size the file claims.
std::optional<std::uint64_t> fixed_layout(const std::string& type) {
  static constexpr std::pair<std::string_view, std::uint64_t> kLayouts[] = {
      {"box2i", 16},
      {"box2f", 16},
      {"chromaticities", 32},
      {"compression", 1},
      {"deepImageState", 1},
      {"double", 8},
      {"envmap", 1},
      {"float", 4},
      {"int", 4},
      {"keycode", 28},
      {"lineOrder", 1},
      {"m33d", 72},
      {"m33f", 36},
      {"m44d", 128},
      {"m44f", 64},
      {"rational", 8},
      {"tiledesc", 9},
      {"timecode", 8},
      {"v2d", 16},
      {"v2f", 8},
      {"v2i", 8},
      {"v3d", 24},
      {"v3f", 12},
      {"v3i", 12},
  };
  for (const auto& [name, size] : kLayouts) {
    if (type == name) return size;
  }
  return std::nullopt;
}

// A channel list runs to its empty name, whatever size the file claims; false at the end of
// the file.
bool channel_list(Reader& in) {
  for (;;) {
    std::optional<std::string> name = in.name();
    if (!name) return false;
    if (name->empty()) return true;
    if (!in.take(16)) return false;  // type, linearity, reserved bytes, sampling
  }
}

}  // namespace

std::expected<std::vector<char>, std::string> read_exr_header(std::FILE* file) {
  Reader in(file);
  std::optional<std::uint32_t> magic = in.u32();
  if (magic != kMagic) return in.finish();
  std::optional<std::uint32_t> version = in.u32();
  if (!version) return in.finish();
  const bool multi_part = (*version & kMultiPart) != 0;

  bool header_empty = true;
  for (;;) {
    std::optional<std::string> name = in.name();
    if (!name) return in.finish();
    if (name->empty()) {
      // An empty name ends a header; a multi-part file ends its list with an empty header.
      if (!multi_part || header_empty) return in.finish();
      header_empty = true;
      continue;
    }
    header_empty = false;
    std::optional<std::string> type = in.name();
    if (!type) return in.finish();
    std::optional<std::uint32_t> size = in.u32();
    // A negative size is the library's to report.
    if (!size || *size > INT32_MAX) return in.finish();

    // Follow the library's own reading, so the walk sees every attribute it will read.
    if (*type == "chlist") {
      if (!channel_list(in)) return in.finish();
      continue;
    }
    if (std::optional<std::uint64_t> layout = fixed_layout(*type)) {
      if (!in.take(*layout)) return in.finish();
      continue;
    }
    // The rest are sized by the claim, and their buffers too: strings, vectors, previews and
    // types unknown to the library. Floats are whole; an ID manifest reads its claim after a
    // four-byte count.
    std::uint64_t length = *size;
    if (*type == "floatvector") length = length / 4 * 4;
    if (*type == "idmanifest") {
      if (length < 4) return in.finish();
      length += 4;
    }
    if (!in.value(length)) {
      if (in.read_failed()) return in.finish();
      return std::unexpected("a header attribute claims " + std::to_string(*size) +
                             " bytes, more than the rest of the file holds");
    }
  }
}

}  // namespace velquon
