#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_edits.h"
#include "common/file.h"

namespace velquon::test {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

Bytes read_file(const std::filesystem::path& path);
// The file opened for reading the way the decoding paths open it; throws when it cannot be.
File open_image(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A new file for a fixture writer, and the check that all of it reached the file; both throw.
File create_file(const std::filesystem::path& path);
void finish_file(std::FILE* file, const std::filesystem::path& path);

struct PngSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int color_type = 2;  // PNG colour type: 0, 2, 3, 4 or 6
  int bit_depth = 8;
  // Samples in image order, one entry per sample (8-bit values, or 16-bit values for depth 16;
  // palette indices for type 3; unpacked low-depth grey values for depths 1, 2, 4).
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> palette;  // RGB triples for colour type 3
  std::vector<std::uint8_t> trns;     // raw tRNS payload
  bool interlaced = false;
  std::optional<double> gamma;       // gAMA chunk
  std::optional<Bytes> icc_profile;  // iCCP payload before compression, written as is
};

// Writes the PNG with libpng; the iCCP chunk is written raw, so invalid profiles get through.
void write_png(const std::filesystem::path& path, const PngSpec& spec);

struct JpegSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  bool ycck = false;   // 4 components stored as YCCK
  int quality = 95;
  bool progressive = false;
  // A progressive script of exactly this many scans (64 to 694, grey only): the DC scan, then
  // every AC coefficient in a scan of its own, with successive-approximation refinements.
  int progressive_scans = 0;
  bool arithmetic = false;
  bool adobe_marker = true;  // for 4 components; libjpeg writes it by default
  // Samples, components per pixel, as libjpeg takes them (CMYK bytes as stored: the usual
  // writers store them inverted, 255 = no ink).
  Bytes samples;
  std::optional<Bytes> icc_profile;
  std::size_t icc_chunk_size = 65519;  // bytes of profile per APP2 segment
};

void write_jpeg(const std::filesystem::path& path, const JpegSpec& spec);

// A JPEG written by the compressor of the IJG library build of `bits` per sample (8, 12 or 16;
// each writes only its own precision): lossless (first predictor, no point transform) or, at
// 12 bits, DCT at quality 100. RGB is stored as RGB.
struct IjgJpegSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 1;  // 1 grey, 3 RGB
  int bits = 8;
  bool lossless = true;
  bool progressive = false;            // DCT only
  std::vector<std::uint16_t> samples;  // components per pixel, row by row
};

void write_ijg_jpeg(const std::filesystem::path& path, const IjgJpegSpec& spec);

// Deterministic test image: a smooth gradient with texture, 8-bit interleaved RGB(A).
Bytes gradient_rgb8(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed);

// Deterministic random bytes, e.g. a "profile" that no colour-management library can read.
Bytes random_bytes(std::size_t n, std::uint32_t seed);

// The display text of Little CMS's object-creation failure, as warnings show it.
inline const std::string kObjectCreationText =
    "Could not create the object.\n"
    "The reason is not known, but it's usually caused by wrong input parameters.";

// Reads an ICC profile shipped by a Debian package (colord-data, icc-profiles-free, ghostscript).
Bytes system_profile(const std::string& name);

// Converts interleaved 8-bit sRGB triples into the colour space of an RGB `profile` with Little
// CMS (relative colorimetric), as an editor does before tagging a file with that profile.
Bytes srgb8_to_profile(const Bytes& profile, const Bytes& rgb);
// Likewise into ink amounts (0 none, 255 full) through a CMYK profile, as a print workflow does.
Bytes srgb8_to_ink(const Bytes& cmyk_profile, const Bytes& rgb);

// Runs `body` with this process's standard error sent to a temporary file and returns what was
// written to it.
std::string capture_stderr(const std::function<void()>& body);

}  // namespace velquon::test
