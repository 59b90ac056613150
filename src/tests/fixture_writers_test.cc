// The fixture writers turn a library's error into an exception, as the product's readers turn
// it into a value: libjpeg's own handler would end the whole test process.
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace velquon {
namespace {

TEST(FixtureWriters, LibraryErrorsThrow) {
  test::TempDir dir;
  const auto path = dir / "out";
  test::PngSpec png;  // bit depth 3 exists for no colour type
  png.width = 1;
  png.height = 1;
  png.color_type = 0;
  png.bit_depth = 3;
  png.samples = {0};
  test::JpegSpec jpeg;  // an image of no pixels
  jpeg.components = 1;
  test::IjgJpegSpec ijg8;
  test::IjgJpegSpec ijg16;
  ijg16.bits = 16;
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"libpng", [&] { test::write_png(path, png); }},
      {"libjpeg-turbo", [&] { test::write_jpeg(path, jpeg); }},
      {"IJG 8-bit", [&] { test::write_ijg_jpeg(path, ijg8); }},
      {"IJG 16-bit", [&] { test::write_ijg_jpeg(path, ijg16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.write(), std::runtime_error);
  }
}

}  // namespace
}  // namespace velquon
