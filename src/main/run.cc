/*
 * Runs the image command: decode_image reads SOURCE completely, then DISTORTED, and score_decoded
 * produces one score. Every failure goes to report and ends with FAILURE_STATUS. score_decoded
 * either moves both buffers straight into frames or composites them twice over two backgrounds.
 * Each pair goes through score_buffers, which wraps the buffers into Rgb frames with make_frame
 * and hands them to the metric. print_score writes the line and flushes stdout, so a failed write
 * also becomes a reported failure.
 */
#include "main/run.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "colour/rgb.h"
#include "common/os_error.h"
#include "icc/decode_image.h"
#include "main/composite.h"
#include "main/format_score.h"
#include "metric/ssimulacra2.h"

namespace velquon {
namespace {

using colour::ColorPrimaries;
using colour::PixelBuffer;
using colour::TransferCharacteristic;

// Wraps a decoded buffer as an sRGB-transfer, BT.709-primaries frame of the image's size. `role`
// only names the image in the failure message.
std::expected<colour::Rgb, Failure> make_frame(PixelBuffer data, const DecodedImage& image,
                                               const char* role) {
  auto frame = colour::Rgb::create(std::move(data), image.width, image.height,
                                   TransferCharacteristic::Srgb, ColorPrimaries::ItuBt709);
  if (!frame) {
    return std::unexpected(Failure(std::string("Failed to process ") + role + " into RGB",
                                   colour::debug_string(frame.error())));
  }
  return std::move(*frame);
}

// The source frame is built first. The first failure of either frame or of the metric is returned
// and ends the scoring.
std::expected<double, Failure> score_buffers(PixelBuffer source_data, const DecodedImage& source,
                                             PixelBuffer distorted_data,
                                             const DecodedImage& distorted) {
  auto source_frame = make_frame(std::move(source_data), source, "source");
  if (!source_frame) return std::unexpected(std::move(source_frame.error()));
  auto distorted_frame = make_frame(std::move(distorted_data), distorted, "distorted");
  if (!distorted_frame) return std::unexpected(std::move(distorted_frame.error()));
  auto score =
      metric::compute_frame_ssimulacra2(std::move(*source_frame), std::move(*distorted_frame));
  if (!score) {
    return std::unexpected(
        Failure("Failed to calculate ssimulacra2", metric::debug_string(score.error())));
  }
  return *score;
}

// Returns n copies of 1.0. The caller passes the image's data.size().
colour::Vec<float> opaque_alpha(std::size_t n) {
  colour::Vec<float> alpha = colour::Vec<float>::with_capacity(n);
  for (std::size_t i = 0; i < n; ++i) alpha.push_back(1.0f);
  return alpha;
}

std::optional<Failure> print_score(double score) {
  const std::string line = score_line(score);
  // errno is cleared so that any value read after a failure comes from fputs or fflush, not from
  // an earlier call.
  errno = 0;
  // Flushing here makes a write error visible now rather than at exit.
  if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) {
    return Failure("failed printing to stdout", os_error_text(errno));
  }
  return std::nullopt;
}

}  // namespace

std::expected<double, Failure> score_decoded(DecodedImage source, DecodedImage distorted) {
  // Fast path: with no alpha on either side the buffers are scored once, without compositing.
  if (!source.alpha && !distorted.alpha) {
    PixelBuffer source_data = std::move(source.data);
    PixelBuffer distorted_data = std::move(distorted.data);
    // The moved-from images are still passed along, since make_frame needs only their width and
    // height.
    return score_buffers(std::move(source_data), source, std::move(distorted_data), distorted);
  }

  // The decoded images stay untouched through both passes; an image without alpha is
  // composited with alpha 1.0, which reproduces its values exactly.
  colour::Vec<float> source_opaque;
  // These vectors must outlive the loop, because the spans below may point into them.
  colour::Vec<float> distorted_opaque;
  if (!source.alpha) source_opaque = opaque_alpha(source.data.size());
  if (!distorted.alpha) distorted_opaque = opaque_alpha(distorted.data.size());
  const std::span<const float> source_alpha =
      source.alpha ? source.alpha->span() : source_opaque.span();
  const std::span<const float> distorted_alpha =
      distorted.alpha ? distorted.alpha->span() : distorted_opaque.span();

  // Starting from DBL_MAX lets the first fmin take the first score. Example: a dark pass of 85.2
  // and a light pass of 80.1 give 80.1.
  double combined = DBL_MAX;
  for (const float background : {DARK_BACKGROUND, LIGHT_BACKGROUND}) {
    // source.data and distorted.data are read, not moved, because both passes need them.
    PixelBuffer source_composite = composite_on_background(source.data, source_alpha, background);
    PixelBuffer distorted_composite =
        composite_on_background(distorted.data, distorted_alpha, background);
    auto score = score_buffers(std::move(source_composite), source, std::move(distorted_composite),
                               distorted);
    // A failure in either pass ends the scoring with that failure.
    if (!score) return score;
    // fmin is IEEE minNum: a NaN score of one pass would yield the other.
    combined = std::fmin(combined, *score);
  }
  return combined;
}

int run(const ImageCommand& command) {
  const bool apply_icc = !command.no_icc;
  // The source is decoded before the distorted file is opened, so a bad source is reported before
  // anything about DISTORTED.
  auto source = decode_image(command.source, apply_icc);
  if (!source) {
    report(source.error());
    return FAILURE_STATUS;
  }
  auto distorted = decode_image(command.distorted, apply_icc);
  if (!distorted) {
    report(distorted.error());
    return FAILURE_STATUS;
  }
  // Both decoded images are moved in, because score_decoded may move their buffers into frames.
  auto score = score_decoded(std::move(*source), std::move(*distorted));
  if (!score) {
    report(score.error());
    return FAILURE_STATUS;
  }
  // The score is only printed once it has been computed in full; a failed write still gives
  // FAILURE_STATUS.
  if (const auto failure = print_score(*score)) {
    report(*failure);
    return FAILURE_STATUS;
  }
  return 0;
}

}  // namespace velquon
