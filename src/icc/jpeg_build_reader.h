#pragma once

// The decoding steps shared by every JPEG library build (see jpeg_builds.h). The builds declare
// the same C names with different layouts, so each is compiled in a translation unit of its own
// that includes this header before its jpeglib.h and instantiates read_with_build<L> with a
// struct L naming that build's parts:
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

// clang-format off
#include <csetjmp>
// clang-format on
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "colour/vec.h"
#include "icc/jpeg_builds.h"
#include "icc/os_error.h"

namespace velquon::jpeg_build {

// libjpeg's default progressive script has 10 scans (18 for CMYK), optimising encoders write a
// few dozen at most, and every scan costs a pass over the coefficients of its components: an
// 8192 x 8192 grey file spends about 18 ms in each. TurboJPEG's own guard of 500 scans would
// still let such a file run for 9 s; past 100 scans a file is refused.
inline constexpr int kMaxScans = 100;

inline constexpr int kApp2 = 0xE2;

template <class F>
struct FirstParameter;
template <class R, class A, class... Rest>
struct FirstParameter<R (*)(A, Rest...)> {
  using type = A;
};

template <class L>
using ErrorManager = std::remove_pointer_t<decltype(L::Decompress::err)>;
template <class L>
using SourceManager = std::remove_pointer_t<decltype(L::Decompress::src)>;
template <class L>
using ProgressManager = std::remove_pointer_t<decltype(L::Decompress::progress)>;
template <class L>
using MemoryManager = std::remove_pointer_t<decltype(L::Decompress::mem)>;
template <class L>
using CommonPtr = typename FirstParameter<decltype(ErrorManager<L>::error_exit)>::type;
template <class L>
using Boolean = decltype(L::Decompress::arith_code);
// What the image's samples are kept as: bytes, or 16-bit values for the wider builds.
template <class L>
using Stored = std::conditional_t<sizeof(typename L::Sample) == 1, std::uint8_t, std::uint16_t>;

template <class L>
struct Context {
  typename L::Decompress cinfo;
  ErrorManager<L> errors;
  SourceManager<L> source;
  ProgressManager<L> progress;
  // The library's own memory methods, which the hooks below call.
  MemoryManager<L> library_memory;
  std::jmp_buf jump;
  char message[512];
  std::FILE* file;
  const std::uint8_t* head;
  std::size_t head_left;
  bool start_of_file;
  std::uint8_t buffer[4096];
  // The bytes of the library's request in progress, reported if the platform refuses them.
  std::size_t request_bytes;
  // Whole-image arrays requested so far; the library allocates them all at once.
  std::uint64_t virtual_bytes;
  std::uint64_t budget;
  bool created;
};

template <class L, class Ptr>
Context<L>* context_of(Ptr cinfo) {
  return static_cast<Context<L>*>(cinfo->client_data);
}

template <class L>
CommonPtr<L> common(Context<L>* c) {
  return reinterpret_cast<CommonPtr<L>>(&c->cinfo);
}

// The cases of the library's out-of-memory message in which the platform refused memory (0 for
// the manager itself, 2 and 4 for pools), rather than a request past the library's own maximum.
constexpr bool platform_refused(int which) { return which == 0 || which == 2 || which == 4; }

// Memory the platform refuses ends the process as everywhere else in this program; memory
// refused by the budget for hostile files stays a decoding failure.
template <class L, class Common>
[[noreturn]] void on_error_exit(Common cinfo) {
  Context<L>* c = context_of<L>(cinfo);
  if (cinfo->err->msg_code == L::kOutOfMemory && platform_refused(cinfo->err->msg_parm.i[0])) {
    colour::handle_alloc_failure(c->request_bytes);
  }
  (*cinfo->err->format_message)(cinfo, c->message);
  std::longjmp(c->jump, 1);
}

// Level -1 is corrupt or truncated data, after which libjpeg would fill the rest of the image
// with grey and carry on: a broken file must not score as a whole one.
template <class L, class Common>
void on_emit_message(Common cinfo, int level) {
  if (level < 0) on_error_exit<L>(cinfo);
}

template <class Common>
void on_output_message(Common) {}

template <class L>
[[noreturn]] void fail(Context<L>* c, int code) {
  c->cinfo.err->msg_code = code;
  on_error_exit<L>(common(c));
}

template <class L, class Decompress>
void init_source(Decompress cinfo) {
  context_of<L>(cinfo)->start_of_file = true;
}

template <class L, class Decompress>
Boolean<L> fill_input_buffer(Decompress cinfo) {
  Context<L>* c = context_of<L>(cinfo);
  if (c->head_left != 0) {
    c->source.next_input_byte = c->head;
    c->source.bytes_in_buffer = c->head_left;
    c->head_left = 0;
    c->start_of_file = false;
    return 1;
  }
  const std::size_t n = std::fread(c->buffer, 1, sizeof c->buffer, c->file);
  if (n == 0) {
    if (std::ferror(c->file)) {
      const int error = errno;
      {
        const std::string text = os_error_text(error);
        std::snprintf(c->message, sizeof c->message, "%s", text.c_str());
      }
      std::longjmp(c->jump, 1);
    }
    // libjpeg's own source warns of the early end and invents an EOI; the warning is fatal here.
    fail(c, c->start_of_file ? L::kInputEmpty : L::kPrematureEnd);
  }
  c->source.next_input_byte = c->buffer;
  c->source.bytes_in_buffer = n;
  c->start_of_file = false;
  return 1;
}

template <class L, class Decompress>
void skip_input_data(Decompress cinfo, long count) {
  auto* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    fill_input_buffer<L>(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

template <class Decompress>
void term_source(Decompress) {}

template <class L, class Common>
void on_progress(Common cinfo) {
  Context<L>* c = context_of<L>(cinfo);
  if (c->cinfo.input_scan_number > kMaxScans) {
    std::snprintf(c->message, sizeof c->message,
                  "Progressive JPEG image has more than %d scans, more than any encoder writes",
                  kMaxScans);
    std::longjmp(c->jump, 1);
  }
}

// Saturates rather than wraps, so that an absurd request still counts as too large.
inline std::uint64_t array_bytes(std::uint64_t per_row, std::uint64_t rows, std::size_t element) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(per_row, rows, &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{element}, &bytes)) {
    return UINT64_MAX;
  }
  return bytes;
}

inline std::size_t saturated(std::uint64_t bytes) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX));
}

// The memory hooks note the size of each request before the library's own method runs it.
template <class L, auto Method, class Common>
void* hook_alloc(Common cinfo, int pool, std::size_t bytes) {
  Context<L>* c = context_of<L>(cinfo);
  c->request_bytes = bytes;
  return (c->library_memory.*Method)(cinfo, pool, bytes);
}

// alloc_sarray, alloc_barray and (in the lossless builds) alloc_darray: rows of elements.
template <class L, auto Method, class Common, class Dimension>
auto hook_alloc_rows(Common cinfo, int pool, Dimension per_row, Dimension rows) {
  Context<L>* c = context_of<L>(cinfo);
  using Rows = decltype((c->library_memory.*Method)(cinfo, pool, per_row, rows));
  using Element = std::remove_pointer_t<std::remove_pointer_t<Rows>>;
  c->request_bytes = saturated(array_bytes(per_row, rows, sizeof(Element)));
  return (c->library_memory.*Method)(cinfo, pool, per_row, rows);
}

template <class L, auto Method, std::size_t kElement, class Common, class Flag, class Dimension>
auto hook_request_virtual(Common cinfo, int pool, Flag pre_zero, Dimension per_row, Dimension rows,
                          Dimension max_access) {
  Context<L>* c = context_of<L>(cinfo);
  const std::uint64_t bytes = array_bytes(per_row, rows, kElement);
  c->virtual_bytes = bytes > UINT64_MAX - c->virtual_bytes ? UINT64_MAX : c->virtual_bytes + bytes;
  return (c->library_memory.*Method)(cinfo, pool, pre_zero, per_row, rows, max_access);
}

// Progressive and multi-scan files make the library hold the whole image, allocated here when
// decompression starts. Past the budget the file fails as libjpeg-turbo fails it by itself.
template <class L, class Common>
void hook_realize(Common cinfo) {
  Context<L>* c = context_of<L>(cinfo);
  c->request_bytes = saturated(c->virtual_bytes);
  if (c->virtual_bytes > c->budget) fail(c, L::kNoBackingStore);
  c->library_memory.realize_virt_arrays(cinfo);
}

template <class L>
void install_memory_hooks(Context<L>* c) {
  using M = MemoryManager<L>;
  M* mem = c->cinfo.mem;
  c->library_memory = *mem;
  mem->alloc_small = hook_alloc<L, &M::alloc_small>;
  mem->alloc_large = hook_alloc<L, &M::alloc_large>;
  mem->alloc_sarray = hook_alloc_rows<L, &M::alloc_sarray>;
  mem->alloc_barray = hook_alloc_rows<L, &M::alloc_barray>;
  if constexpr (requires { &M::alloc_darray; }) {
    mem->alloc_darray = hook_alloc_rows<L, &M::alloc_darray>;
  }
  mem->request_virt_sarray =
      hook_request_virtual<L, &M::request_virt_sarray, sizeof(typename L::Sample)>;
  mem->request_virt_barray =
      hook_request_virtual<L, &M::request_virt_barray, sizeof(typename L::Block)>;
  mem->realize_virt_arrays = hook_realize<L>;
}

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
  const std::size_t row_samples = static_cast<std::size_t>(image.width) * components;
  const std::size_t row_bytes = row_samples * sizeof(Stored<L>);
  constexpr std::size_t kFirstBytes = std::size_t{1} << 24;
  std::uint32_t capacity_rows = row_bytes == 0
                                    ? image.height
                                    : static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
                                          kFirstBytes / row_bytes, 1, image.height));
  auto samples = colour::Vec<Stored<L>>::zeroed(std::uint64_t{capacity_rows} * row_samples);
  for (;;) {
    if (!rows_step(&c, samples.data(), row_samples, capacity_rows)) return failure();
    if (capacity_rows >= image.height) break;
    capacity_rows = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{capacity_rows} * 2, image.height));
    auto larger = colour::Vec<Stored<L>>::zeroed(std::uint64_t{capacity_rows} * row_samples);
    std::memcpy(larger.data(), samples.data(), samples.size() * sizeof(Stored<L>));
    samples = std::move(larger);
  }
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
