#include "common/unknown_case.h"
#include "icc/general_formats.h"
#include "icc/icc_transform.h"
#include "icc/jpeg_reader.h"
#include "icc/png_reader.h"
#include "icc/sample_convert.h"

namespace velquon {

GeneralResult read_general_png(std::FILE* file) {
  // The limit counts the image as the general library decodes it, where a tRNS chunk becomes an
  // alpha channel; the samples delivered here are the same either way.
  auto png = read_png_image(file, PngReadOptions{.max_image_bytes = kGeneralDecodeLimitBytes,
                                                 .limit_counts_trns_alpha = true});
  if (!png) return std::unexpected(std::move(png.error().message));
  const std::uint64_t n = std::uint64_t{png->width} * png->height;
  const std::size_t channels = static_cast<std::size_t>(png->channels);
  DecodedImage out{colour::PixelBuffer::zeroed_to_fill(n), std::nullopt, png->width, png->height};
  if (png->bit_depth == 16) {
    colour::assert_equal(png->data.size(), n * channels * 2);
    be16_samples_to_rgb(png->data.span(), png->channels, colour::flat(out.data));
  } else {
    colour::assert_equal(png->data.size(), n * channels);
    u8_samples_to_rgb(png->data.span(), png->channels, colour::flat(out.data));
  }
  return out;
}

GeneralResult read_general_jpeg(std::FILE* file) {
  auto jpeg = read_jpeg_image(file, JpegReadOptions{.max_image_bytes = kGeneralDecodeLimitBytes});
  if (!jpeg) return std::unexpected(std::move(jpeg.error()));
  const std::uint64_t n = std::uint64_t{jpeg->width} * jpeg->height;
  if (jpeg->colour == JpegColour::Cmyk) {
    // CMYK has no profile here: the same fixed formula as the front end's own fallback. The ink
    // goes before the float image is allocated.
    jpeg->pixels = naive_cmyk_to_rgb(jpeg->pixels.span(), n);
    jpeg->colour = JpegColour::Rgb;
  }
  DecodedImage out{colour::PixelBuffer::zeroed_to_fill(n), std::nullopt, jpeg->width, jpeg->height};
  switch (jpeg->colour) {
    case JpegColour::Grey:
      colour::assert_equal(jpeg->pixels.size(), n);
      u8_samples_to_rgb(jpeg->pixels.span(), 1, colour::flat(out.data));
      return out;
    case JpegColour::Grey16:
      // As a 16-bit grey image: the samples as stored over 65535, so a 12-bit file stays in the
      // lower sixteenth of the range, as on the front end's own path.
      colour::assert_equal(jpeg->samples16.size(), n);
      u16_samples_to_rgb(jpeg->samples16.span(), 1, colour::flat(out.data));
      return out;
    case JpegColour::Rgb:
    case JpegColour::Cmyk:
      colour::assert_equal(jpeg->pixels.size(), n * 3);
      u8_samples_to_rgb(jpeg->pixels.span(), 3, colour::flat(out.data));
      return out;
  }
  fail_unknown_case("JpegColour", jpeg->colour);
}

}  // namespace velquon
