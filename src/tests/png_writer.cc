// The tests' PNG writer. libpng reports errors by longjmp, so every call into it happens in
// write_step, where no object with a destructor is alive; everything it needs is prepared
// before and released after.
#include "fixtures.h"

#include <png.h>

#include <stdexcept>

namespace velquon::test {
namespace {

int png_channels(int color_type) {
  switch (color_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// Packs one row of unpacked samples into the PNG row layout.
Bytes pack_row(const PngSpec& spec, std::size_t row) {
  std::size_t per_row = static_cast<std::size_t>(spec.width) * png_channels(spec.color_type);
  const std::uint16_t* s = spec.samples.data() + row * per_row;
  Bytes out;
  if (spec.bit_depth == 16) {
    for (std::size_t i = 0; i < per_row; ++i) {
      out.push_back(static_cast<std::uint8_t>(s[i] >> 8));
      out.push_back(static_cast<std::uint8_t>(s[i] & 0xFF));
    }
  } else if (spec.bit_depth == 8) {
    for (std::size_t i = 0; i < per_row; ++i) out.push_back(static_cast<std::uint8_t>(s[i]));
  } else {
    int per_byte = 8 / spec.bit_depth;
    out.assign((per_row + per_byte - 1) / per_byte, 0);
    for (std::size_t i = 0; i < per_row; ++i) {
      int shift = 8 - spec.bit_depth * static_cast<int>(i % per_byte + 1);
      out[i / per_byte] |= static_cast<std::uint8_t>(s[i] << shift);
    }
  }
  return out;
}

// Everything libpng is handed, as plain pointers into storage that write_png owns.
struct PngJob {
  std::FILE* file;
  const PngSpec* spec;
  png_bytep* rows;
  const png_color* palette;  // null: no PLTE chunk
  int palette_size;
  const png_byte* trns_alpha;  // palette transparency; null: none
  int trns_size;
  const png_color_16* trns_colour;  // grey or truecolour transparency; null: none
  const png_byte* iccp;             // the raw iCCP payload; null: none
  std::size_t iccp_size;
};

bool write_step(png_structp png, png_infop info, const PngJob& job) {
  if (setjmp(png_jmpbuf(png))) return false;
  const PngSpec& spec = *job.spec;
  png_init_io(png, job.file);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (spec.gamma) png_set_gAMA(png, info, *spec.gamma);
  if (job.palette != nullptr) png_set_PLTE(png, info, job.palette, job.palette_size);
  if (job.trns_alpha != nullptr || job.trns_colour != nullptr) {
    png_set_tRNS(png, info, job.trns_alpha, job.trns_size, job.trns_colour);
  }
  png_write_info_before_PLTE(png, info);
  if (job.iccp != nullptr) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("iCCP"), job.iccp, job.iccp_size);
  }
  png_write_info(png, info);
  png_write_image(png, job.rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

void write_png(const std::filesystem::path& path, const PngSpec& spec) {
  std::size_t expected =
      static_cast<std::size_t>(spec.width) * spec.height * png_channels(spec.color_type);
  if (spec.samples.size() != expected) throw std::runtime_error("PngSpec: wrong sample count");

  std::vector<Bytes> rows;
  for (std::size_t y = 0; y < spec.height; ++y) rows.push_back(pack_row(spec, y));
  std::vector<png_bytep> row_pointers;
  for (auto& r : rows) row_pointers.push_back(r.data());
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
    palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  }
  png_color_16 trns_colour{};
  if (!spec.trns.empty() && spec.color_type != 3) {
    trns_colour.gray = static_cast<png_uint_16>((spec.trns[0] << 8) | spec.trns.at(1));
    if (spec.trns.size() >= 6) {
      trns_colour.red = trns_colour.gray;
      trns_colour.green = static_cast<png_uint_16>((spec.trns[2] << 8) | spec.trns[3]);
      trns_colour.blue = static_cast<png_uint_16>((spec.trns[4] << 8) | spec.trns[5]);
    }
  }
  // Name, NUL, compression method 0, then the deflated profile: libpng would refuse to write
  // profiles it considers invalid, and tests need exactly those.
  Bytes iccp;
  if (spec.icc_profile) iccp = Bytes{'t', 'e', 's', 't', 0, 0} + deflate(*spec.icc_profile);

  const File file = create_file(path);
  const bool palette_trns = !spec.trns.empty() && spec.color_type == 3;
  const PngJob job{
      .file = file.get(),
      .spec = &spec,
      .rows = row_pointers.data(),
      .palette = spec.palette.empty() ? nullptr : palette.data(),
      .palette_size = static_cast<int>(palette.size()),
      .trns_alpha = palette_trns ? spec.trns.data() : nullptr,
      .trns_size = palette_trns ? static_cast<int>(spec.trns.size()) : 0,
      .trns_colour = spec.trns.empty() || palette_trns ? nullptr : &trns_colour,
      .iccp = spec.icc_profile ? iccp.data() : nullptr,
      .iccp_size = iccp.size(),
  };
  // Quiet handlers: the exception says it.
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  const bool written = info != nullptr && write_step(png, info, job);
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("libpng could not write " + path.string());
  finish_file(file.get(), path);
}

}  // namespace velquon::test
