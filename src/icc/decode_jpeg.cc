/*
 * Decodes a JPEG from an open file into float RGB. The reader yields grey, 16-bit grey, RGB or
 * CMYK samples, and rgb_triples turns each into packed 8-bit triples, applying the embedded ICC
 * profile when one was read. decode_jpeg_file then widens those triples into the output buffer.
 * The reader fetches the profile only when apply_icc is set.
 */
#include "icc/decode_jpeg.h"

#include <cstdio>

#include "common/file.h"
#include "common/os_error.h"
#include "common/unknown_case.h"
#include "icc/decode_image.h"
#include "icc/icc_transform.h"
#include "icc/jpeg_reader.h"
#include "icc/sample_convert.h"

namespace velquon {

namespace {

// The decoded pixels as 8-bit RGB triples in sRGB; what the image held goes as it is used.
Bytes rgb_triples(JpegImage& jpeg, std::optional<ProfileBytes> profile) {
  // Widened to 64 bits so width times height cannot overflow; only the CMYK case uses it.
  const std::uint64_t pixel_count = std::uint64_t{jpeg.width} * jpeg.height;
  switch (jpeg.colour) {
    case JpegColour::Grey: {
      // Each grey sample becomes three equal bytes, so 2 samples give a 6-byte buffer.
      Bytes rgb = Bytes::zeroed(colour::checked_byte_size(jpeg.pixels.size(), 3, 1));
      for (std::size_t i = 0; i < jpeg.pixels.size(); ++i) {
        std::uint8_t v = jpeg.pixels[i];
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
      }
      // Frees the grey samples before the transform runs.
      jpeg.pixels = Bytes();
      return apply_icc_transform_u8(std::move(rgb), profile);
    }
    case JpegColour::Grey16: {
      // The high byte of the sample as stored, not rescaled: 12-bit white (0x0FFF) gives 15.
      Bytes rgb = Bytes::zeroed(colour::checked_byte_size(jpeg.samples16.size(), 3, 1));
      for (std::size_t i = 0; i < jpeg.samples16.size(); ++i) {
        const auto v = static_cast<std::uint8_t>(jpeg.samples16[i] >> 8);
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
      }
      jpeg.samples16 = colour::Vec<std::uint16_t>();
      return apply_icc_transform_u8(std::move(rgb), profile);
    }
    case JpegColour::Rgb:
      return apply_icc_transform_u8(std::move(jpeg.pixels), profile);
    case JpegColour::Cmyk: {
      // CMYK goes through the profile's transform when one exists and through the fixed conversion
      // otherwise.
      Bytes rgb = profile ? apply_icc_transform_cmyk(jpeg.pixels.span(), *profile, pixel_count)
                          : naive_cmyk_to_rgb(jpeg.pixels.span(), pixel_count);
      jpeg.pixels = Bytes();
      return rgb;
    }
  }
  fail_unknown_case("JpegColour", jpeg.colour);
}

}  // namespace

Decoded<DecodedImage> decode_jpeg_file(std::FILE* file, bool apply_icc) {
  auto jpeg = read_jpeg_image(file, JpegReadOptions{.read_icc = apply_icc});
  if (!jpeg) return std::unexpected(Failure("Failed to decode JPEG", jpeg.error()));
  std::optional<ProfileBytes> profile;
  if (jpeg->icc_profile) profile = jpeg->icc_profile->span();
  const Bytes rgb = rgb_triples(*jpeg, profile);
  // rgb.size() / 3 is the pixel count of the triples that rgb_triples returned.
  DecodedImage out{colour::PixelBuffer::zeroed_to_fill(rgb.size() / 3), std::nullopt, jpeg->width,
                   jpeg->height};
  // Stride 3 because the triples are always packed RGB, whatever the JPEG stored.
  u8_samples_to_rgb(rgb.span(), 3, colour::flat(out.data));
  return out;
}

Decoded<DecodedImage> decode_jpeg(const std::filesystem::path& path, bool apply_icc) {
  auto file = open_image_file(path);
  if (!file)
    return std::unexpected(Failure("Failed to open JPEG file", os_error_text(file.error())));
  return decode_jpeg_file(file->get(), apply_icc);
}

}  // namespace velquon
