/*
 * Checks frame sizes and turns an encoded Rgb frame into linear BT.709. LinearConversion::of
 * resolves the curve and primaries once, apply runs the curve over the flat values and then the
 * matrix over the pixels, and try_from applies it to the frame's own buffer.
 */
#include "colour/linear_rgb.h"

#include "colour/yuv_rgb/color.h"
#include "colour/yuv_rgb/transfer.h"

namespace colour {

std::expected<LinearRgb, CreationError> LinearRgb::create(PixelBuffer data, std::uint64_t width,
                                                          std::uint64_t height) {
  if (!holds_pixels(data.size(), width, height)) {
    return std::unexpected(CreationError::ResolutionMismatch);
  }
  return LinearRgb(std::move(data), width, height);
}

std::expected<LinearConversion, ColorConversionError> LinearConversion::of(const Rgb& rgb) {
  // The curve is checked first: its error wins when both are unsupported.
  auto curve = LinearCurve::of(rgb.transfer());
  if (!curve) return std::unexpected(curve.error());
  auto primaries = primaries_matrix(rgb.primaries(), ColorPrimaries::ItuBt709);
  if (!primaries) return std::unexpected(primaries.error());
  return LinearConversion(*curve, *primaries);
}

void LinearConversion::apply(std::span<Pixel> pixels) const {
  // An empty span has no first pixel to take data() from, so it stops before the flat view is
  // built.
  if (pixels.empty()) return;
  // A pixel's three floats lie side by side, so the curve sees 3 x size values: 2 pixels give 6.
  curve_.apply({pixels.data()->data(), 3 * pixels.size()});
  if (primaries_) transform_pixels(*primaries_, pixels);
}

std::expected<LinearRgb, ColorConversionError> LinearRgb::try_from(Rgb rgb) {
  auto conversion = LinearConversion::of(rgb);
  if (!conversion) return std::unexpected(conversion.error());
  const std::uint64_t width = rgb.width();
  const std::uint64_t height = rgb.height();
  PixelBuffer data = std::move(rgb).take_data();
  conversion->apply(data.span());
  // Neither step changes the length, and an Rgb already holds width x height pixels.
  return LinearRgb(std::move(data), width, height);
}

}  // namespace colour
