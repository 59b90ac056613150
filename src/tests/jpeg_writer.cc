// The tests' JPEG writer with libjpeg-turbo's compressor. libjpeg's own error handler ends the
// process; this one jumps back to write_turbo_step, where no object with a destructor is alive, and
// the failure becomes an exception there.
#include "fixtures.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include "ijg_jpeg_writer.h"

namespace velquon::test {
namespace {

// One grey scan for DC, one for each AC coefficient with `al` low bits held back, then one
// refinement scan per held-back bit.
std::vector<jpeg_scan_info> single_coefficient_script(int scans) {
  // Each of the 63 AC coefficients can hold back at most 10 bits. The scan count therefore runs
  // from 64 (one scan per coefficient, no refinements) up to 64 + 630.
  if (scans < 64 || scans > 64 + 63 * 10) throw std::runtime_error("unsupported scan count");
  auto scan = [](int k, int ah, int al) {
    jpeg_scan_info info{};
    info.comps_in_scan = 1;
    info.Ss = k;
    info.Se = k;
    info.Ah = ah;
    info.Al = al;
    return info;
  };
  std::vector<jpeg_scan_info> out = {scan(0, 0, 0)};
  const int refinements = scans - 64;
  for (int k = 1; k < 64; ++k) {
    // Refinements are shared out evenly, and the first refinements % 63 coefficients take one
    // extra. For example, 130 scans give 66 refinements, so coefficients 1 to 3 hold back 2 bits
    // and the rest hold back 1, and 1 + 63 + 66 = 130.
    const int al = refinements / 63 + (k <= refinements % 63 ? 1 : 0);
    out.push_back(scan(k, 0, al));
    // Successive approximation from bit al down: each refinement scan lowers both Ah and Al by
    // one.
    for (int bit = al; bit > 0; --bit) out.push_back(scan(k, bit, bit - 1));
  }
  return out;
}

// The APP2 segments of an ICC profile, cut into pieces of `piece` bytes.
std::vector<Bytes> icc_segments(const Bytes& icc, std::size_t piece) {
  // An empty profile still yields one segment with no payload. A 1000-byte profile in pieces of
  // 400 gives three segments of 400, 400 and 200 bytes.
  const std::size_t count = icc.empty() ? 1 : (icc.size() + piece - 1) / piece;
  std::vector<Bytes> segments;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t begin = std::min(i * piece, icc.size());
    const std::size_t end = std::min(begin + piece, icc.size());
    Bytes segment = bytes_of(std::string_view("ICC_PROFILE\0", 12));
    // Sequence numbers start at 1 and are followed by the total segment count.
    segment.push_back(static_cast<std::uint8_t>(i + 1));
    segment.push_back(static_cast<std::uint8_t>(count));
    segment.insert(segment.end(), icc.begin() + begin, icc.begin() + end);
    segments.push_back(std::move(segment));
  }
  return segments;
}

// manager is the first field, so the err pointer libjpeg holds, which points at it, is also the
// address of the whole struct and its jump buffer.
struct TurboErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void turbo_jump_back(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TurboErrors*>(cinfo->err)->jump, 1);
}

// Everything libjpeg is handed, as plain pointers into storage that write_jpeg owns.
struct JpegJob {
  std::FILE* file;
  const JpegSpec* spec;
  jpeg_scan_info* script;  // null: the library's scans
  int script_scans;
  const Bytes* segments;
  std::size_t segment_count;
};

bool write_turbo_step(jpeg_compress_struct* cinfo, TurboErrors* errors, const JpegJob& job) {
  // setjmp returns nonzero only when turbo_jump_back longjmps back here after a libjpeg error.
  if (setjmp(errors->jump)) return false;
  const JpegSpec& spec = *job.spec;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, job.file);
  cinfo->image_width = spec.width;
  cinfo->image_height = spec.height;
  cinfo->input_components = spec.components;
  cinfo->in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                          : spec.components == 3 ? JCS_RGB
                                                 : JCS_CMYK;
  // jpeg_set_defaults resets colour space, quality and scans, so every setting below must come
  // after it.
  jpeg_set_defaults(cinfo);
  if (spec.components == 4) jpeg_set_colorspace(cinfo, spec.ycck ? JCS_YCCK : JCS_CMYK);
  // This has to follow jpeg_set_colorspace, which itself decides whether an Adobe marker is
  // written.
  if (spec.components == 4 && !spec.adobe_marker) cinfo->write_Adobe_marker = FALSE;
  jpeg_set_quality(cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(cinfo);
  // A script replaces whatever jpeg_simple_progression set up.
  if (job.script != nullptr) {
    cinfo->scan_info = job.script;
    cinfo->num_scans = job.script_scans;
  }
  if (spec.arithmetic) cinfo->arith_code = TRUE;
  jpeg_start_compress(cinfo, TRUE);
  // APP2 markers can only be written between jpeg_start_compress and the first scanline.
  for (std::size_t i = 0; i < job.segment_count; ++i) {
    jpeg_write_marker(cinfo, JPEG_APP0 + 2, job.segments[i].data(),
                      static_cast<unsigned>(job.segments[i].size()));
  }
  const std::size_t stride = static_cast<std::size_t>(spec.width) * spec.components;
  while (cinfo->next_scanline < cinfo->image_height) {
    // jpeg_write_scanlines takes non-const row pointers.
    JSAMPROW row = const_cast<JSAMPROW>(spec.samples.data() + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

void write_jpeg(const std::filesystem::path& path, const JpegSpec& spec) {
  if (spec.samples.size() != static_cast<std::size_t>(spec.width) * spec.height * spec.components) {
    throw std::runtime_error("JpegSpec: wrong sample count");
  }
  std::vector<jpeg_scan_info> script;
  // script and segments must outlive write_turbo_step, since job holds only pointers into them.
  if (spec.progressive_scans > 0) script = single_coefficient_script(spec.progressive_scans);
  std::vector<Bytes> segments;
  if (spec.icc_profile) segments = icc_segments(*spec.icc_profile, spec.icc_chunk_size);

  const File file = create_file(path);
  const JpegJob job{
      .file = file.get(),
      .spec = &spec,
      .script = script.empty() ? nullptr : script.data(),
      .script_scans = static_cast<int>(script.size()),
      .segments = segments.data(),
      .segment_count = segments.size(),
  };
  jpeg_compress_struct cinfo{};
  TurboErrors errors{};
  // This is the standard handler with error_exit replaced, so failures return to write_turbo_step
  // instead of ending the process.
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = turbo_jump_back;
  const bool written = write_turbo_step(&cinfo, &errors, job);
  // Runs whether or not the step failed, before any exception leaves, so what jpeg_create_compress
  // set up is always destroyed.
  jpeg_destroy_compress(&cinfo);
  if (!written) throw std::runtime_error("libjpeg could not write " + path.string());
  finish_file(file.get(), path);
}

void write_ijg_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec) {
  switch (spec.bits) {
    case 8:
      return write_ijg8_jpeg(path, spec);
    case 12:
      return write_ijg12_jpeg(path, spec);
    case 16:
      return write_ijg16_jpeg(path, spec);
  }
  // Any bit count other than 8, 12 or 16 falls out of the switch to here.
  throw std::runtime_error("IjgJpegSpec: no build of that many bits");
}

}  // namespace velquon::test
