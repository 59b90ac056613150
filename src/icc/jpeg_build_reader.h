#pragma once

// The decoding steps shared by every JPEG library build (see jpeg_builds.h). The builds declare
// the same C names with different layouts, so each is compiled in a translation unit of its own
// that includes this header before its jpeglib.h and instantiates read_with_build<L> with a
// struct L naming that build's parts (jpeg_build_api.inc defines it from the build's headers):
//   Decompress, Sample, Block      jpeg_decompress_struct, JSAMPLE, JBLOCK
//   kSampleBits                    BITS_IN_JSAMPLE
//   kHonoursMemoryLimit            whether the build's manager may be given max_memory_to_use
//   kOutOfMemory, kNoBackingStore, kInputEmpty, kPrematureEnd: message codes
//   kGrey, kRgb, kCmyk             J_COLOR_SPACE values
//   create, std_error, destroy, save_markers, read_header, start, read_scanlines, finish,
//   resync_to_restart              the library functions
//
// libjpeg reports errors by longjmp. Everything it can jump over lives in the plain Context,
// and the *_step functions that call into it hold no object with a destructor: they turn the
// jump into `false`, and the text waits in `message`.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "colour/vec.h"
#include "icc/growing_buffer.h"
#include "icc/jpeg_build_context.h"
#include "icc/jpeg_builds.h"

namespace velquon::jpeg_build {

inline constexpr int kApp2 = 0xE2;

template <class L>
bool create_step(Context<L>* c) {
  if (setjmp(c->jump)) return false;
  L::create(&c->cinfo);
  c->created = true;
  return true;
}

template <class L>
bool header_step(Context<L>* c, bool save_app2) {
  if (setjmp(c->jump)) return false;
  c->cinfo.src = &c->source;
  c->cinfo.progress = &c->progress;
  if (save_app2) L::save_markers(&c->cinfo, kApp2, 0xFFFF);
  L::read_header(&c->cinfo, 1);
  return true;
}

template <class L>
bool start_step(Context<L>* c) {
  if (setjmp(c->jump)) return false;
  L::start(&c->cinfo);
  return true;
}

template <class L>
bool rows_step(Context<L>* c, Stored<L>* base, std::size_t row_samples, unsigned end_row) {
  if (setjmp(c->jump)) return false;
  while (c->cinfo.output_scanline < end_row) {
    typename L::Sample* rows[16];
    const unsigned n = std::min(16u, end_row - c->cinfo.output_scanline);
    for (unsigned i = 0; i < n; ++i) {
      rows[i] = reinterpret_cast<typename L::Sample*>(base +
                                                      (c->cinfo.output_scanline + i) * row_samples);
    }
    if (L::read_scanlines(&c->cinfo, rows, n) == 0) {
      std::snprintf(c->message, sizeof c->message, "decoder stopped at row %u",
                    static_cast<unsigned>(c->cinfo.output_scanline));
      return false;
    }
  }
  return true;
}

template <class L>
bool finish_step(Context<L>* c) {
  if (setjmp(c->jump)) return false;
  L::finish(&c->cinfo);
  return true;
}

// The profile from the saved APP2 segments: none unless there are 1 to 254 of them, each
// declaring that count, with distinct sequence numbers 1 to count; joined in sequence order.
template <class Marker>
std::optional<colour::Vec<std::uint8_t>> assemble_icc(Marker markers) {
  static constexpr char kTag[] = "ICC_PROFILE";  // with its NUL: 12 bytes
  constexpr std::size_t kHeader = 14;
  auto is_icc = [](Marker m) {
    return m->marker == kApp2 && m->data_length >= kHeader &&
           std::memcmp(m->data, kTag, sizeof kTag) == 0;
  };
  std::array<Marker, 256> by_seq{};
  std::size_t count = 0;
  for (Marker m = markers; m != nullptr; m = m->next) count += is_icc(m) ? 1 : 0;
  if (count == 0 || count >= 255) return std::nullopt;
  std::size_t total = 0;
  for (Marker m = markers; m != nullptr; m = m->next) {
    if (!is_icc(m)) continue;
    const std::uint8_t seq = m->data[12];
    if (m->data[13] != count || seq == 0 || by_seq[seq] != nullptr) return std::nullopt;
    by_seq[seq] = m;
    total += m->data_length - kHeader;
  }
  auto profile = colour::Vec<std::uint8_t>::zeroed(total);
  std::size_t at = 0;
  for (std::size_t seq = 1; seq <= count; ++seq) {
    if (by_seq[seq] == nullptr) return std::nullopt;
    const std::size_t len = by_seq[seq]->data_length - kHeader;
    if (len != 0) std::memcpy(profile.data() + at, by_seq[seq]->data + kHeader, len);
    at += len;
  }
  return profile;
}

template <class L>
struct Destroyer {
  Context<L>* c;
  ~Destroyer() {
    if (c->created) L::destroy(&c->cinfo);
  }
};

template <class L>
JpegResult read_with_build(const JpegInput& input, const JpegReadOptions& options) {
  Context<L> c{};
  c.cinfo.err = L::std_error(&c.errors);
  c.cinfo.client_data = &c;
  c.errors.error_exit = on_error_exit<L>;
  c.errors.emit_message = on_emit_message<L>;
  c.errors.output_message = on_output_message;
  c.source.init_source = init_source<L>;
  c.source.fill_input_buffer = fill_input_buffer<L>;
  c.source.skip_input_data = skip_input_data<L>;
  c.source.resync_to_restart = L::resync_to_restart;
  c.source.term_source = term_source;
  c.progress.progress_monitor = on_progress<L>;
  c.file = input.file;
  c.head = input.head.data();
  c.head_left = input.head.size();
  c.budget = input.memory_budget.value_or(UINT64_MAX);
  Destroyer<L> destroyer{&c};
  auto failure = [&c] { return std::unexpected(std::string(c.message)); };

  if (!create_step(&c)) return failure();
  install_memory_hooks(&c);
  if constexpr (L::kHonoursMemoryLimit) {
    if (input.memory_budget) c.cinfo.mem->max_memory_to_use = static_cast<long>(c.budget);
  }
  if (!header_step(&c, options.read_icc)) return failure();
  if (c.cinfo.arith_code) return std::unexpected(std::string("Arithmetic coding is not supported"));

  const int precision = c.cinfo.data_precision;
  const int components = c.cinfo.num_components;
  // The lossless decoders take any precision up to their sample size without a word, and a
  // smaller build would deliver wrong samples: the choice of build must have been right.
  if (precision > L::kSampleBits) {
    return std::unexpected("Unsupported JPEG data precision " + std::to_string(precision));
  }
  constexpr bool kWide = sizeof(typename L::Sample) != 1;
  if (kWide && components != 1) {
    return std::unexpected("Unsupported JPEG image: " + std::to_string(components) +
                           " components of " + std::to_string(precision) +
                           "-bit precision (above 8 bits only grey images are read)");
  }
  JpegImage image;
  std::uint64_t limit_bytes_per_pixel = 0;
  switch (components) {
    case 1:
      c.cinfo.out_color_space = L::kGrey;
      image.colour = kWide ? JpegColour::Grey16 : JpegColour::Grey;
      limit_bytes_per_pixel = sizeof(Stored<L>);
      break;
    case 3:
      c.cinfo.out_color_space = L::kRgb;
      image.colour = JpegColour::Rgb;
      limit_bytes_per_pixel = 3;
      break;
    case 4:
      c.cinfo.out_color_space = L::kCmyk;
      image.colour = JpegColour::Cmyk;
      limit_bytes_per_pixel = 3;
      break;
    default:
      return std::unexpected("Unsupported JPEG colour space with " + std::to_string(components) +
                             " components");
  }
  image.width = c.cinfo.image_width;
  image.height = c.cinfo.image_height;
  const std::uint64_t limit_bytes =
      std::uint64_t{image.width} * image.height * limit_bytes_per_pixel;
  if (limit_bytes > options.max_image_bytes) {
    return std::unexpected("decoded image needs " + std::to_string(limit_bytes) +
                           " bytes, more than the limit of " +
                           std::to_string(options.max_image_bytes));
  }

  if (!start_step(&c)) return failure();
  if (c.cinfo.output_width != image.width || c.cinfo.output_height != image.height ||
      c.cinfo.output_components != components) {
    return std::unexpected(std::string("decoder output does not match the JPEG header"));
  }

  // A header may announce up to 65500 x 65500 pixels over a few bytes of data. The buffer grows
  // with the rows actually decoded, so a file without its data fails before it costs memory.
  // libjpeg refuses an empty image, so a row holds at least one sample.
  const std::size_t row_samples = static_cast<std::size_t>(image.width) * components;
  GrowingBuffer<Stored<L>> store(std::uint64_t{row_samples} * image.height,
                                 kFirstGrowthBytes / sizeof(Stored<L>));
  for (std::uint64_t rows = 0; rows < image.height;) {
    store.reach(rows * row_samples, (rows + 1) * row_samples);
    const auto end_row = static_cast<unsigned>(
        std::min<std::uint64_t>(store.capacity() / row_samples, image.height));
    if (!rows_step(&c, store.data(), row_samples, end_row)) return failure();
    rows = end_row;
  }
  auto samples = store.take();
  // Saved markers live in libjpeg's image pool, which finishing releases.
  if (options.read_icc) image.icc_profile = assemble_icc(c.cinfo.marker_list);
  if (!finish_step(&c)) return failure();

  if constexpr (kWide) {
    image.samples16 = std::move(samples);
  } else {
    if (image.colour == JpegColour::Cmyk) {
      for (std::uint8_t& b : samples) b = static_cast<std::uint8_t>(255 - b);
    }
    image.pixels = std::move(samples);
  }
  return image;
}

}  // namespace velquon::jpeg_build
