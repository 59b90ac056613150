#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "common/file.h"
#include "common/os_error.h"
#include "icc/decode_image.h"
#include "icc/extension.h"
#include "icc/general_formats.h"

namespace velquon {

namespace {

struct Reader {
  GeneralResult (*read)(std::FILE*);
  // Whether its samples are floats as the file stores them, which may be NaN, infinite or too
  // large to score; samples of 8 or 16 bits become values in 0..1.
  bool float_samples;
};

std::optional<Reader> reader_for(const std::string& extension) {
  if (extension == "png" || extension == "apng") return Reader{read_general_png, false};
  if (extension == "jpg" || extension == "jpeg" || extension == "jfif") {
    return Reader{read_general_jpeg, false};
  }
  if (extension == "webp") return Reader{read_general_webp, false};
  if (extension == "exr") return Reader{read_general_exr, true};
  if (extension == "hdr") return Reader{read_general_hdr, true};
  return std::nullopt;
}

// The extension as the message shows it: quoted, with control bytes escaped so that a hostile
// name cannot rewrite the terminal.
std::string quoted(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string unsupported_format(const std::optional<std::string>& extension) {
  if (!extension) return "unsupported image format (the file name has no extension)";
  if (extension->empty()) return "unsupported image format (the file name has an empty extension)";
  return "unsupported image format " + quoted(*extension);
}

// Every decoded image is labelled sRGB. The sRGB curve clamps negative values to zero, so only
// large positive ones can overflow. The metric halves linear frames by adding four of their
// values before it scales the sum, so a linear value above a quarter of the largest float could
// still overflow there: this is the first float whose linear value (scalar and vector paths
// alike) exceeds that quarter, and every float above it does too. Below it, every sum of the
// pyramid stays finite.
constexpr float kFirstUnscorable = std::bit_cast<float>(0x59BEFA0Au);  // 6.7193958e15

// A NaN or infinite sample, or one whose linear value overflows in the metric, would compare
// as a perfect match there and could score garbage as identical, so such images are refused.
std::optional<std::string> unscorable_samples(const colour::PixelBuffer& data) {
  for (float sample : colour::flat(data)) {
    if (sample < kFirstUnscorable && sample >= -std::numeric_limits<float>::max()) continue;
    if (!std::isfinite(sample)) return "the image holds NaN or infinite sample values";
    return "the image holds sample values of 6.7193958e15 or more, too large to score in "
           "linear light";
  }
  return std::nullopt;
}

Failure failure(const std::string& cause) { return Failure("Failed to open image file", cause); }

}  // namespace

Decoded<DecodedImage> decode_general(const std::filesystem::path& path) {
  // The open comes first, so a missing file is reported as such whatever its name.
  auto file = open_image_file(path);
  if (!file) return std::unexpected(failure(os_error_text(file.error())));

  std::optional<std::string> extension = lowercase_extension(path);
  const std::optional<Reader> reader = extension ? reader_for(*extension) : std::nullopt;
  if (!reader) return std::unexpected(failure(unsupported_format(extension)));

  GeneralResult image = reader->read(file->get());
  file->reset();
  if (!image) return std::unexpected(failure(image.error()));

  std::uint64_t expected = image->width * image->height;
  if (image->data.size() != expected) {
    return std::unexpected(failure("the decoder delivered " + std::to_string(image->data.size()) +
                                   " of " + std::to_string(expected) + " pixels"));
  }
  if (reader->float_samples) {
    if (auto cause = unscorable_samples(image->data)) return std::unexpected(failure(*cause));
  }
  return std::move(*image);
}

}  // namespace velquon
