// Embedded profiles that are small to store and ruinous to evaluate, through the executable: the
// run must give them up with the transform warning and score at once, within the limits.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broken_files.h"
#include "fixtures.h"
#include "icc_profiles.h"
#include "subprocess.h"

namespace velquon {
namespace {

// Ten thousand colour tables in one tag: 80 KB of profile, and many seconds per image for
// Little CMS to build the transform.
constexpr std::size_t kSteps = 10000;

test::Bytes cmyk_clut_chain(std::size_t steps) {
  std::vector<std::size_t> order(steps - 1, 0);
  order.push_back(1);
  return test::icc_profile(
      "CMYK",
      {{"D2B1",
        test::mpet_tag(4, 3, {test::clut_element(4, 4, 2), test::clut_element(4, 3, 2)}, order)}});
}

TEST(BrokenIcc, CostlyProfilesAreGivenUpAtOnce) {
  const test::TempDir dir;
  test::PngSpec png;
  png.width = 16;
  png.height = 16;
  for (std::uint8_t v : test::gradient_rgb8(16, 16, 3, 3)) png.samples.push_back(v);
  png.icc_profile = test::rgb_clut_chain(kSteps);
  test::write_png(dir / "chain.png", png);

  test::JpegSpec jpeg;
  jpeg.width = 16;
  jpeg.height = 16;
  jpeg.components = 4;
  jpeg.samples = test::gradient_rgb8(16, 16, 4, 3);
  jpeg.icc_profile = cmyk_clut_chain(kSteps);
  test::write_jpeg(dir / "chain.jpg", jpeg);

  struct Case {
    const char* file;
    std::string warning;
  };
  const Case cases[] = {
      {"chain.png", "Warning: failed to create ICC transform (" + test::kObjectCreationText +
                        "), assuming sRGB\n"},
      {"chain.jpg", "Warning: failed to create CMYK ICC transform (" + test::kObjectCreationText +
                        "), using naive CMYK conversion\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir / c.file).string();
    const auto result = test::run_velquon({"image", path, path}, test::limited());
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Score: 100.00000000\n");
    EXPECT_EQ(result.err, c.warning + c.warning);
  }
}

}  // namespace
}  // namespace velquon
