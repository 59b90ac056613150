// Opening an image file and telling how much of it is left.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "common/file.h"
#include "fixtures.h"

namespace velquon {
namespace {

TEST(OpenImageFile, ReportsTheSystemErrorOfAMissingFile) {
  test::TempDir dir;
  const auto file = open_image_file(dir / "missing.png");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), ENOENT);
}

// The count is taken from where the reader stands, and the reader goes on from there.
TEST(BytesLeft, CountsFromThePositionAndKeepsIt) {
  test::TempDir dir;
  test::write_file(dir / "ten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const File file = test::open_image(dir / "ten");
  for (int i = 0; i < 3; ++i) std::fgetc(file.get());
  const auto left = bytes_left(file.get());
  ASSERT_TRUE(left.has_value()) << left.error();
  EXPECT_EQ(*left, std::optional<std::uint64_t>(7));
  EXPECT_EQ(std::fgetc(file.get()), 3);

  std::fseek(file.get(), 0, SEEK_END);
  EXPECT_EQ(bytes_left(file.get()).value(), std::optional<std::uint64_t>(0));
}

// A pipe cannot tell its length: no count, no error, and nothing of it is consumed.
TEST(BytesLeft, APipeCannotTell) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  close(ends[1]);
  const File reader(fdopen(ends[0], "rb"));
  ASSERT_TRUE(reader);
  const auto left = bytes_left(reader.get());
  ASSERT_TRUE(left.has_value()) << left.error();
  EXPECT_EQ(*left, std::nullopt);
  EXPECT_EQ(std::ferror(reader.get()), 0);
  EXPECT_EQ(std::fgetc(reader.get()), 'a');
}

}  // namespace
}  // namespace velquon
