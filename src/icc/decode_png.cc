/*
 * Decodes a PNG from an open file into float RGB with optional straight alpha. decode_png_file
 * maps reader failures to messages by stage, takes alpha from colour types 4 (grey with alpha) and
 * 6 (RGB with alpha), and picks from_16bit or from_8bit by bit depth. Both helpers split alpha off
 * as 0..1 floats from each pixel's last channel and repeat a grey sample into all three of R, G
 * and B. When a profile was read, they build packed RGB triples, run the ICC transform on them,
 * and convert the result into the output buffer.
 */
#include "icc/decode_png.h"

#include <cstdio>

#include "colour/invariant.h"
#include "common/file.h"
#include "common/os_error.h"
#include "common/unknown_case.h"
#include "icc/decode_image.h"
#include "icc/icc_transform.h"
#include "icc/png_reader.h"
#include "icc/sample_convert.h"

namespace velquon {
namespace {

DecodedImage from_16bit(const PngImage& png, std::optional<ProfileBytes> profile, bool has_alpha) {
  const std::uint64_t n = static_cast<std::uint64_t>(png.width) * png.height;
  // Two bytes per channel: a grey-alpha pixel takes 4 bytes and an RGBA pixel 8.
  const std::size_t stride = static_cast<std::size_t>(png.channels) * 2;
  // The reader must have produced exactly width * height * stride bytes, or the pixel offsets
  // below would run past the data.
  colour::assert_equal(png.data.size(), n * stride);
  const std::uint8_t* d = png.data.data();
  auto sample = [d](std::size_t at) {
    // PNG stores 16-bit samples big-endian: the bytes 0x12, 0x34 give 0x1234.
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
  };
  auto triples = colour::Vec<Rgb16>::zeroed(n);
  std::optional<colour::Vec<float>> alpha;
  if (has_alpha) alpha = colour::Vec<float>::zeroed(n);
  // One or two channels mean grey or grey with alpha, where only the first sample carries the
  // value.
  const bool grey = png.channels < 3;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t o = i * stride;
    if (grey) {
      std::uint16_t v = sample(o);
      triples[i] = {v, v, v};
    } else {
      triples[i] = {sample(o), sample(o + 2), sample(o + 4)};
    }
    // Alpha is the last two bytes of each pixel: offset 2 for grey-alpha, 6 for RGBA.
    if (has_alpha) (*alpha)[i] = unit_from_u16(sample(o + stride - 2));
  }
  if (profile) triples = apply_icc_transform_u16(std::move(triples), *profile);

  DecodedImage out{colour::PixelBuffer::zeroed_to_fill(triples.size()), std::move(alpha), png.width,
                   png.height};
  // The triples are read below as a flat run of uint16_t, which needs Rgb16 to hold exactly three
  // samples with no padding.
  static_assert(sizeof(Rgb16) == 3 * sizeof(std::uint16_t));
  u16_samples_to_rgb({reinterpret_cast<const std::uint16_t*>(triples.data()), triples.size() * 3},
                     3, colour::flat(out.data));
  return out;
}

DecodedImage from_8bit(const PngImage& png, std::optional<ProfileBytes> profile, bool has_alpha) {
  const std::uint64_t n = static_cast<std::uint64_t>(png.width) * png.height;
  const std::size_t stride = static_cast<std::size_t>(png.channels);
  colour::assert_equal(png.data.size(), n * stride);
  const std::uint8_t* d = png.data.data();
  std::optional<colour::Vec<float>> alpha;
  if (has_alpha) alpha = colour::Vec<float>::zeroed(n);
  if (!profile) {
    // Without a profile the triples would come back unchanged: convert the stored samples
    // directly and skip the intermediate copy.
    for (std::size_t i = 0; has_alpha && i < n; ++i) {
      (*alpha)[i] = unit_from_u8(d[i * stride + stride - 1]);
    }
    DecodedImage out{colour::PixelBuffer::zeroed_to_fill(n), std::move(alpha), png.width,
                     png.height};
    // Passes the PNG's own channel count as the stride, since these samples were not repacked into
    // triples.
    u8_samples_to_rgb(png.data.span(), png.channels, colour::flat(out.data));
    return out;
  }
  // Three bytes per pixel whatever the channel count, since the transform takes packed RGB.
  Bytes bytes = Bytes::zeroed(colour::checked_byte_size(n, 3, 1));
  const bool grey = png.channels < 3;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t o = i * stride;
    std::uint8_t* t = bytes.data() + i * 3;
    if (grey) {
      t[0] = t[1] = t[2] = d[o];
    } else {
      t[0] = d[o];
      t[1] = d[o + 1];
      t[2] = d[o + 2];
    }
    if (has_alpha) (*alpha)[i] = unit_from_u8(d[o + stride - 1]);
  }
  bytes = apply_icc_transform_u8(std::move(bytes), profile);

  // The output is sized from the buffer the transform returned.
  DecodedImage out{colour::PixelBuffer::zeroed_to_fill(bytes.size() / 3), std::move(alpha),
                   png.width, png.height};
  u8_samples_to_rgb(bytes.span(), 3, colour::flat(out.data));
  return out;
}

}  // namespace

Decoded<DecodedImage> decode_png_file(std::FILE* file, bool apply_icc) {
  auto png = read_png_image(file, PngReadOptions{.read_icc = apply_icc});
  if (!png) {
    // Each reader stage gets its own message; only TooLarge carries no detail from the reader.
    switch (png.error().stage) {
      case PngStage::Info:
        return std::unexpected(Failure("Failed to read PNG info", png.error().message));
      case PngStage::TooLarge:
        return std::unexpected(Failure("Decoded image too large for system RAM"));
      case PngStage::Frame:
        return std::unexpected(Failure("Failed to decode PNG frame", png.error().message));
    }
    fail_unknown_case("PngStage", png.error().stage);
  }
  std::optional<ProfileBytes> profile;
  if (png->icc_profile) profile = png->icc_profile->span();
  // Types 4 and 6 are the only PNG colour types that store an alpha channel.
  const bool has_alpha = png->color_type == 4 || png->color_type == 6;
  // Every other bit depth takes the 8-bit path, whose size check needs one byte per channel.
  if (png->bit_depth == 16) return from_16bit(*png, profile, has_alpha);
  return from_8bit(*png, profile, has_alpha);
}

Decoded<DecodedImage> decode_png(const std::filesystem::path& path, bool apply_icc) {
  auto file = open_image_file(path);
  if (!file)
    return std::unexpected(Failure("Failed to open PNG file", os_error_text(file.error())));
  return decode_png_file(file->get(), apply_icc);
}

}  // namespace velquon
