#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfStdIO.h>
#include <ImfTileDescription.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "colour/invariant.h"
#include "colour/pixel_buffer.h"
#include "common/os_error.h"
#include "icc/exr_header.h"
#include "icc/general_checks.h"
#include "icc/general_formats.h"

namespace velquon {

namespace {

// OpenEXR's stream interface over the already opened file: first the header bytes read ahead
// of the library, then the file itself, read as the decoder asks for it instead of all at once.
class FileStream final : public Imf::IStream {
 public:
  FileStream(std::FILE* file, std::vector<char> head)
      : Imf::IStream(""), file_(file), head_(std::move(head)), file_position_(head_.size()) {}

  bool read(char c[], int n) override {
    std::size_t count = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (position_ < head_.size()) {
      std::size_t part = std::min<std::uint64_t>(count, head_.size() - position_);
      std::memcpy(c, head_.data() + position_, part);
      position_ += part;
      c += part;
      count -= part;
      if (count == 0) return true;
    }
    if (file_position_ != position_) seek_file(position_);
    if (std::fread(c, 1, count, file_) != count) {
      if (std::ferror(file_)) throw Iex::InputExc("read error: " + os_error_text(errno));
      throw Iex::InputExc("unexpected end of file");
    }
    position_ += count;
    file_position_ = position_;
    return !std::feof(file_);
  }

  std::uint64_t tellg() override { return position_; }

  void seekg(std::uint64_t position) override {
    // Within the header nothing moves until a read goes past it.
    if (position >= head_.size()) seek_file(position);
    position_ = position;
  }

  void clear() override { std::clearerr(file_); }

 private:
  void seek_file(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(INT64_MAX) ||
        fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) {
      throw Iex::InputExc("cannot seek: " + os_error_text(errno));
    }
    file_position_ = position;
  }

  std::FILE* file_;
  std::vector<char> head_;
  std::uint64_t position_ = 0;
  std::uint64_t file_position_;  // where the file stands; the header read leaves it after head_
};

std::string exr_error(const std::string& cause) { return "OpenEXR decoding failed: " + cause; }

// OpenEXR names the stream in its messages, and this stream has no name of its own.
std::string without_stream_name(std::string text) {
  const std::string named = "image file \"\". ";
  for (std::size_t at = text.find(named); at != std::string::npos; at = text.find(named, at)) {
    text.replace(at, named.size(), "the file: ");
  }
  return text;
}

// Lines that OpenEXR decompresses as one block, by compression method.
std::uint64_t lines_per_block(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// OpenEXR sizes its line (or tile) buffer and its decompressor's buffers for a whole block of
// every channel of the file when it opens the file, before it reads a byte of pixels: a header
// of one row 16 million pixels wide, with zlib blocks of 16 rows, takes gigabytes. The cause,
// when one block would pass the decoding limit; nothing when the header is within it, or when
// it cannot be parsed here (the library then reports it as it reads it).
std::optional<std::string> block_size_error(const std::vector<char>& head) {
  if (head.size() < 8) return std::nullopt;
  Imf::Header header;
  try {
    Imf::StdISStream stream;
    stream.str(std::string(head.begin() + 8, head.end()));
    int version = 0;
    for (int i = 0; i < 4; ++i) version |= static_cast<unsigned char>(head[4 + i]) << (8 * i);
    header.readFrom(stream, version);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const Imath::Box2i& window = header.dataWindow();
  const std::int64_t width = static_cast<std::int64_t>(window.max.x) - window.min.x + 1;
  const std::int64_t height = static_cast<std::int64_t>(window.max.y) - window.min.y + 1;
  if (width <= 0 || height <= 0) return std::nullopt;
  std::uint64_t pixel_bytes = 0;
  for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
    pixel_bytes += channel.channel().type == Imf::HALF ? 2 : 4;
  }
  // A block, and a tile, is allocated at its full size, whatever part of it the image covers.
  std::uint64_t columns = static_cast<std::uint64_t>(width);
  std::uint64_t rows = lines_per_block(header.compression());
  if (header.hasTileDescription()) {
    columns = header.tileDescription().xSize;
    rows = header.tileDescription().ySize;
  }
  // Each factor is below 2^32 and a header holds fewer than 2^20 channels of 4 bytes.
  const std::uint64_t pixels = columns * rows;
  if (pixels <= kGeneralDecodeLimitBytes / std::max<std::uint64_t>(pixel_bytes, 1)) {
    return std::nullopt;
  }
  return "a block of " + std::to_string(columns) + " x " + std::to_string(rows) +
         " pixels of every channel is larger than the decoding limit of " +
         std::to_string(kGeneralDecodeLimitBytes) + " bytes";
}

GeneralResult read_exr(std::FILE* file) {
  auto head = read_exr_header(file);
  if (!head) return std::unexpected(exr_error(head.error()));
  if (auto error = block_size_error(*head)) return std::unexpected(*error);
  FileStream stream(file, std::move(*head));
  // No worker threads: the decoders run on the calling thread.
  Imf::InputFile input(stream, 0);
  const Imf::Header& header = input.header();
  const Imf::ChannelList& channels = header.channels();

  const Imf::Channel* red = channels.findChannel("R");
  const Imf::Channel* green = channels.findChannel("G");
  const Imf::Channel* blue = channels.findChannel("B");
  const Imf::Channel* luminance = channels.findChannel("Y");
  const Imf::Channel* alpha = channels.findChannel("A");
  bool rgb = red != nullptr && green != nullptr && blue != nullptr;
  if (!rgb && luminance == nullptr) {
    return std::unexpected(exr_error("the image has neither R, G and B nor Y channels"));
  }
  // Luminance with chroma is a colour image; read as grey it would lose its colour.
  if (!rgb && (channels.findChannel("RY") != nullptr || channels.findChannel("BY") != nullptr)) {
    return std::unexpected(exr_error("luminance-chroma (Y, RY, BY) images are not supported"));
  }
  std::vector<const Imf::Channel*> colour_set;
  if (rgb) {
    colour_set = {red, green, blue};
  } else {
    colour_set = {luminance};
  }
  if (alpha != nullptr) colour_set.push_back(alpha);
  for (const Imf::Channel* channel : colour_set) {
    if (channel->xSampling != 1 || channel->ySampling != 1) {
      return std::unexpected(exr_error("subsampled channels are not supported"));
    }
  }
  // The limit counts the image as decoded: float RGB, or RGBA with alpha, whatever the channels
  // hold (half, float or unsigned integer samples all become floats).
  const std::uint64_t bytes_per_pixel = alpha != nullptr ? 16 : 12;

  // The data window may lie anywhere, also at negative coordinates; only its size matters.
  const Imath::Box2i& window = header.dataWindow();
  std::int64_t signed_width = static_cast<std::int64_t>(window.max.x) - window.min.x + 1;
  std::int64_t signed_height = static_cast<std::int64_t>(window.max.y) - window.min.y + 1;
  if (signed_width <= 0 || signed_height <= 0) {
    return std::unexpected(exr_error("the data window is empty"));
  }
  auto width = static_cast<std::uint64_t>(signed_width);
  auto height = static_cast<std::uint64_t>(signed_height);
  if (auto error = general_size_error(width, height, bytes_per_pixel)) {
    return std::unexpected(*error);
  }

  // The decoder writes straight into the final buffer: R, G and B (or Y into R) at their
  // offsets in each 12-byte pixel, converting every channel type to float (unsigned integers by
  // value); alpha is not read at all. Its pages are not mapped ahead: the file may hold less
  // than its header announces.
  colour::PixelBuffer data = colour::PixelBuffer::zeroed(width * height);
  constexpr std::size_t kStride = sizeof(colour::Pixel);
  Imf::FrameBuffer frame;
  float* base = colour::flat(data).data();
  auto add = [&](const char* name, std::size_t offset) {
    frame.insert(name,
                 Imf::Slice::Make(Imf::FLOAT, base + offset, window, kStride, kStride * width));
  };
  if (rgb) {
    add("R", 0);
    add("G", 1);
    add("B", 2);
  } else {
    add("Y", 0);
  }
  input.setFrameBuffer(frame);
  input.readPixels(window.min.y, window.max.y);
  if (!rgb) {
    for (colour::Pixel& pixel : data) pixel[2] = pixel[1] = pixel[0];
  }
  return DecodedImage{std::move(data), std::nullopt, width, height};
}

}  // namespace

GeneralResult read_general_exr(std::FILE* file) {
  // OpenEXR reports every failure by exception; none may cross into the caller.
  try {
    return read_exr(file);
  } catch (const colour::InvariantError&) {
    throw;
  } catch (const std::exception& error) {
    return std::unexpected(exr_error(without_stream_name(error.what())));
  }
}

}  // namespace velquon
