#pragma once

// What libjpeg's callbacks reach while one build decodes (see jpeg_build_reader.h), and the
// callbacks themselves: the error manager, the data source, the progress monitor and hooks on
// the memory manager.
// clang-format off
#include <csetjmp>
// clang-format on
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "colour/vec.h"
#include "common/os_error.h"

namespace velquon::jpeg_build {

// libjpeg's default progressive script has 10 scans (18 for CMYK), optimising encoders write a
// few dozen at most, and every scan costs a pass over the coefficients of its components: an
// 8192 x 8192 grey file spends about 20 ms in each, so TurboJPEG's own guard of 500 scans would
// still let it run for 10 s. Past 100 scans a file is refused.
inline constexpr int kMaxScans = 100;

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

}  // namespace velquon::jpeg_build
