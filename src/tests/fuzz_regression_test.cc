// Every input a fuzz target has failed on is kept under src/fuzz/corpus/<target>/regressions and
// replayed here. An image goes through the executable under the broken-input limits and must
// keep the outcome its row states, so a change in how it is handled changes a row. The inputs
// of the profile and command-line targets are no image files: they go through the target's own
// function, which must find nothing.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "broken_files.h"
#include "fixtures.h"
#include "fuzz/fuzz_inputs.h"
#include "subprocess.h"

namespace velquon {
namespace {

enum class Kind {
  Score,        // status 0, this score line and nothing on standard error
  Refused,      // status 101 and one line on standard error beginning with the text
  OutOfMemory,  // the image needs more memory than the limits allow
  Handled,      // the target's own function finds nothing
};

struct Row {
  fuzz::Target target;
  const char* file;
  Kind kind;
  const char* text = "";  // the score line, or the beginning of the message
};

const Row kRows[] = {
    // 42 megapixels announced; the run-length data ends after a few rows.
    {fuzz::Target::Hdr, "rle_7000000x6", Kind::Refused,
     "Failed to open image file: Radiance HDR decoding failed: unexpected end of file"},
    // 130 megapixels of flat arithmetic-coded blocks in 126 bytes: arithmetic coding is refused
    // on the frame header.
    {fuzz::Target::Jpeg, "arithmetic_63752x2048_flat", Kind::Refused,
     "Failed to decode JPEG: Arithmetic coding is not supported"},
    // One row of 16 million float pixels, whose 16-row zlib block OpenEXR would allocate whole.
    {fuzz::Target::Exr, "zip_block_16646338x1", Kind::Refused,
     "Failed to open image file: a block of 16646338 x 16 pixels of every channel"},
    // An animation canvas of 130 megapixels.
    {fuzz::Target::Webp, "animation_canvas_1985x65540", Kind::OutOfMemory},
};

// The own PNG and JPEG paths take a first byte that chooses whether profiles are applied.
bool has_selector_byte(fuzz::Target target) {
  return target == fuzz::Target::Png || target == fuzz::Target::Jpeg;
}

std::optional<std::string> extension(fuzz::Target target) {
  switch (target) {
    case fuzz::Target::Png:
      return ".png";
    case fuzz::Target::Jpeg:
      return ".jpg";
    case fuzz::Target::Webp:
      return ".webp";
    case fuzz::Target::Exr:
      return ".exr";
    case fuzz::Target::Hdr:
      return ".hdr";
    case fuzz::Target::Icc:
    case fuzz::Target::Cli:
      break;
  }
  return std::nullopt;
}

void expect_outcome(const Row& row, const test::Bytes& input, const test::TempDir& dir) {
  const auto suffix = extension(row.target);
  if (!suffix) {
    ASSERT_EQ(row.kind, Kind::Handled) << "only image files run through the executable";
    EXPECT_EQ(fuzz::run_input(row.target, input), std::nullopt);
    return;
  }
  ASSERT_NE(row.kind, Kind::Handled) << "an image file has an outcome of the executable";
  const test::RunOptions limits = test::limited();
  if (row.kind == Kind::OutOfMemory && limits.memory_limit_bytes == 0) {
    return;  // the sanitizers' builds run without a memory limit
  }
  std::vector<std::string> args = {"image"};
  test::Bytes image = input;
  if (has_selector_byte(row.target)) {
    ASSERT_FALSE(input.empty());
    if ((input[0] & 1) == 0) args.push_back("--no-icc");
    image.erase(image.begin());
  }
  const std::string path = (dir / (std::string(row.file) + *suffix)).string();
  test::write_file(path, image);
  args.push_back(path);
  args.push_back(path);
  const test::RunResult result = test::run_velquon(args, limits);

  switch (row.kind) {
    case Kind::Score:
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, std::string(row.text) + "\n");
      EXPECT_EQ(result.err, "");
      break;
    case Kind::Refused:
      EXPECT_EQ(result.status, 101);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with(row.text)) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      break;
    case Kind::OutOfMemory:
      EXPECT_EQ(result.signal, SIGABRT);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with("memory allocation of ")) << result.err;
      break;
    case Kind::Handled:
      break;
  }
}

TEST(FuzzRegressions, SavedInputsKeepTheirOutcome) {
  const std::filesystem::path corpus =
      std::filesystem::path(VELQUON_SOURCE_DIR) / "src/fuzz/corpus";
  std::map<std::filesystem::path, const Row*> rows;
  for (const Row& row : kRows) {
    rows[corpus / std::string(fuzz::target_name(row.target)) / "regressions" / row.file] = &row;
  }
  std::vector<std::filesystem::path> saved;
  for (fuzz::Target target : fuzz::kTargets) {
    const auto dir = corpus / std::string(fuzz::target_name(target)) / "regressions";
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) saved.push_back(entry.path());
    }
  }
  for (const auto& [path, row] : rows) {
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "a row without its file: " << path;
  }

  const test::TempDir dir;
  for (const auto& path : saved) {
    SCOPED_TRACE(path.string());
    const auto row = rows.find(path);
    if (row == rows.end()) {
      ADD_FAILURE() << "no row states the outcome of this saved input";
      continue;
    }
    expect_outcome(*row->second, test::read_file(path), dir);
  }
}

}  // namespace
}  // namespace velquon
