#pragma once

// The compressor of one IJG library build, shared by the three builds' fixture writers
// (fixtures_ijg8.cc, fixtures_ijg12.cc, fixtures_ijg16.cc). Each includes its build's jpeglib.h
// and then ijg_writer_build.inc inside a namespace of its own, and instantiates
// write_with_build<Build>.
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "fixtures.h"

namespace velquon::test {

void write_ijg8_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);
void write_ijg12_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);
void write_ijg16_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);

// The library's own error handler ends the process; this one jumps back to the step.
template <class L>
struct JumpingErrors {
  typename L::ErrorManager manager;
  std::jmp_buf jump;
};

template <class L>
[[noreturn]] void jump_back(typename L::CommonPtr cinfo) {
  std::longjmp(reinterpret_cast<JumpingErrors<L>*>(cinfo->err)->jump, 1);
}

// Every call into the library, with no object with a destructor alive: an error jumps back
// to the setjmp here and becomes `false`.
template <class L>
bool write_step(typename L::Compress* cinfo, JumpingErrors<L>* errors, std::FILE* file,
                const IjgJpegSpec& spec, typename L::Sample* samples) {
  if (setjmp(errors->jump)) return false;
  L::create(cinfo);
  L::stdio_dest(cinfo, file);
  cinfo->image_width = spec.width;
  cinfo->image_height = spec.height;
  cinfo->input_components = spec.components;
  cinfo->in_color_space = spec.components == 1 ? L::kGrey : L::kRgb;
  L::set_defaults(cinfo);
  // RGB kept as RGB: a conversion to YCbCr would round, and lossless would not be.
  if (spec.components == 3) L::set_colorspace(cinfo, L::kRgb);
  if (spec.lossless) {
    L::simple_lossless(cinfo, 1, 0);
  } else {
    L::set_quality(cinfo, 100, 1);
    if (spec.progressive) L::simple_progression(cinfo);
  }
  L::start(cinfo, 1);
  const std::size_t row_samples = std::size_t{spec.width} * spec.components;
  while (cinfo->next_scanline < cinfo->image_height) {
    typename L::Sample* rows[] = {samples + cinfo->next_scanline * row_samples};
    L::write_scanlines(cinfo, rows, 1);
  }
  L::finish(cinfo);
  return true;
}

template <class L>
void write_with_build(const std::filesystem::path& path, const IjgJpegSpec& spec) {
  if (spec.samples.size() != std::size_t{spec.width} * spec.components * spec.height) {
    throw std::runtime_error("IjgJpegSpec: wrong sample count");
  }
  std::vector<typename L::Sample> samples(spec.samples.begin(), spec.samples.end());
  const File file = create_file(path);
  typename L::Compress cinfo{};
  JumpingErrors<L> errors{};
  cinfo.err = L::std_error(&errors.manager);
  errors.manager.error_exit = jump_back<L>;
  const bool written = write_step<L>(&cinfo, &errors, file.get(), spec, samples.data());
  L::destroy(&cinfo);
  if (!written) throw std::runtime_error("the IJG library could not write " + path.string());
  finish_file(file.get(), path);
}

}  // namespace velquon::test
