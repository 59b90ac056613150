#pragma once

// The compressor of one IJG library build, shared by the three builds' fixture writers
// (fixtures_ijg8.cc, fixtures_ijg12.cc, fixtures_ijg16.cc). Each includes its build's jpeglib.h
// after this header and instantiates write_with_build<L> with a struct L naming the build's
// Compress and Sample types, its J_COLOR_SPACE values kGrey and kRgb, and the functions
// std_error, create, stdio_dest, set_defaults, set_colorspace, set_quality, simple_lossless,
// simple_progression, start, write_scanlines, finish and destroy.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "fixtures.h"

namespace velquon::test {

void write_ijg8_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);
void write_ijg12_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);
void write_ijg16_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);

template <class L>
void write_with_build(const std::filesystem::path& path, const IjgJpegSpec& spec) {
  const std::size_t row_samples = std::size_t{spec.width} * spec.components;
  if (spec.samples.size() != row_samples * spec.height) {
    throw std::runtime_error("IjgJpegSpec: wrong sample count");
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
  typename L::Compress cinfo;
  typename L::ErrorManager errors;
  cinfo.err = L::std_error(&errors);
  L::create(&cinfo);
  L::stdio_dest(&cinfo, f);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.components;
  cinfo.in_color_space = spec.components == 1 ? L::kGrey : L::kRgb;
  L::set_defaults(&cinfo);
  // RGB kept as RGB: a conversion to YCbCr would round, and lossless would not be.
  if (spec.components == 3) L::set_colorspace(&cinfo, L::kRgb);
  if (spec.lossless) {
    L::simple_lossless(&cinfo, 1, 0);
  } else {
    L::set_quality(&cinfo, 100, 1);
    if (spec.progressive) L::simple_progression(&cinfo);
  }
  L::start(&cinfo, 1);
  std::vector<typename L::Sample> row(row_samples);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (std::size_t i = 0; i < row_samples; ++i) {
      row[i] = static_cast<typename L::Sample>(spec.samples[cinfo.next_scanline * row_samples + i]);
    }
    typename L::Sample* rows[] = {row.data()};
    L::write_scanlines(&cinfo, rows, 1);
  }
  L::finish(&cinfo);
  L::destroy(&cinfo);
  std::fclose(f);
}

}  // namespace velquon::test
