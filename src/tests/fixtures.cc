/*
 * Builds the files and byte sequences the tests work from: a scratch directory that is removed
 * with its contents, whole-file reads and writes, deterministic gradients and random bytes from a
 * seeded Mersenne Twister, ICC profiles looked up in system directories, sRGB pixels converted
 * through Little CMS, and standard error captured around a callback. The file, profile and capture
 * helpers report failure by throwing std::runtime_error, so a test never goes on with a half-made
 * fixture.
 */
#include "fixtures.h"

#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace velquon::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velquon-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template sits in a mutable
  // std::string and is kept as path_ only once it succeeds.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first so remove_all can enter and delete directories a test
  // made unreadable or unwritable; the error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

File open_image(const std::filesystem::path& path) {
  auto file = open_image_file(path);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  return std::move(*file);
}

File create_file(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create " + path.string());
  return file;
}

void finish_file(std::FILE* file, const std::filesystem::path& path) {
  // Flushing before checking ferror catches a write error that only shows when buffered bytes
  // finally reach the file.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes gradient_rgb8(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  Bytes out;
  out.reserve(static_cast<std::size_t>(width) * height * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Red goes from 40 at the left edge to 210 at the right, green from 30 at the top to 210 at
      // the bottom, blue is a checkerboard of 4x4 cells of 60 and 200, and alpha is 255; max(1, n
      // - 1) keeps a one-pixel side from dividing by zero. For width 11 and x 5, red is 40 + 170 *
      // 5 / 10 = 125.
      int base[4] = {static_cast<int>(40 + 170 * x / std::max(1u, width - 1)),
                     static_cast<int>(30 + 180 * y / std::max(1u, height - 1)),
                     static_cast<int>(((x / 4 + y / 4) % 2) ? 200 : 60), 255};
      for (int c = 0; c < channels; ++c) {
        // Noise of -12 to 12 touches only the colour channels, and draws come in the same order
        // each time, so the same seed gives the same bytes.
        int v = c < 3 ? base[c] + noise(rng) : base[3];
        out.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
      }
    }
  }
  return out;
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // Each byte is the low 8 bits of a 32-bit draw.
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes system_profile(const std::string& name) {
  // Directories are searched in this order and the first hit wins, so a name present in several
  // gives the colord copy.
  for (const char* dir : {"/usr/share/color/icc/colord/", "/usr/share/color/icc/",
                          "/usr/share/color/icc/ghostscript/", "/usr/share/color/icc/OpenICC/"}) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(p)) return read_file(p);
  }
  throw std::runtime_error("ICC profile not installed: " + name);
}

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

// 8-bit sRGB triples into the colour space of `profile`, `channels` bytes per pixel.
Bytes from_srgb8(const Bytes& profile, const Bytes& rgb, cmsUInt32Number format, int channels) {
  // These unique_ptrs close both profiles, and below the transform, on every exit, including the
  // throws.
  const std::unique_ptr<void, ProfileCloser> srgb(cmsCreate_sRGBProfile());
  const std::unique_ptr<void, ProfileCloser> target(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (!srgb || !target) throw std::runtime_error("cannot open the given profile");
  const std::unique_ptr<void, TransformDeleter> transform(cmsCreateTransform(
      srgb.get(), TYPE_RGB_8, target.get(), format, INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!transform) throw std::runtime_error("cannot convert to the given profile");
  // The pixel count is rgb.size() / 3, and the output holds `channels` bytes per pixel: 6 RGB
  // bytes turn into 8 CMYK bytes.
  Bytes out(rgb.size() / 3 * channels);
  cmsDoTransform(transform.get(), rgb.data(), out.data(),
                 static_cast<cmsUInt32Number>(rgb.size() / 3));
  return out;
}

}  // namespace

Bytes srgb8_to_profile(const Bytes& profile, const Bytes& rgb) {
  return from_srgb8(profile, rgb, TYPE_RGB_8, 3);
}

Bytes srgb8_to_ink(const Bytes& cmyk_profile, const Bytes& rgb) {
  return from_srgb8(cmyk_profile, rgb, TYPE_CMYK_8, 4);
}

std::string capture_stderr(const std::function<void()>& body) {
  // Flushing first sends text buffered earlier to the real standard error rather than into the
  // capture.
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  if (sink == nullptr) throw std::runtime_error("tmpfile failed");
  // Descriptor 2 is kept in a duplicate for restoring, then pointed at the temporary file, so
  // output written through it by any code in the process is captured.
  int saved = dup(2);
  dup2(fileno(sink), 2);
  try {
    body();
  } catch (...) {
    // Standard error is restored and the file closed before rethrowing, so output after the
    // failure is not lost.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(sink);
    throw;
  }
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  // The writes left the position at the end, so reading starts over from the beginning.
  std::rewind(sink);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, sink)) > 0;) text.append(buffer, n);
  std::fclose(sink);
  return text;
}

}  // namespace velquon::test
