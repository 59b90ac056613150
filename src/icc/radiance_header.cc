#include "icc/radiance_header.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace velquon {

namespace {

// Lines are compared as C strings of at most this many bytes: what follows a NUL byte or
// the 1023rd byte is read but not kept, so such lines mean what they always meant here.
constexpr std::size_t kKeptLineBytes = 1023;

std::string read_line(RadianceInput& in) {
  std::string line;
  bool cut = false;
  for (int c = in.get(); c >= 0 && c != '\n'; c = in.get()) {
    if (c == 0) cut = true;
    if (!cut && line.size() < kKeptLineBytes) line.push_back(static_cast<char>(c));
  }
  return line;
}

// Matches the start of the file against one signature, reading only as far as needed.
// Nothing: the input stopped before a byte differed.
std::optional<bool> starts_with(RadianceInput& in, std::string& head, std::string_view signature) {
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (i == head.size()) {
      int c = in.get();
      if (c < 0) return std::nullopt;
      head.push_back(static_cast<char>(c));
    }
    if (head[i] != signature[i]) return false;
  }
  return true;
}

std::size_t skip_spaces(std::string_view line, std::size_t i) {
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

// "-Y 480 +X 640" or one of its other seven orientations: a header line like this is the size
// line of a file whose blank line is missing.
bool looks_like_size_line(std::string_view line) {
  std::size_t i = 0;
  for (int part = 0; part < 2; ++part) {
    if (i + 3 > line.size() || (line[i] != '-' && line[i] != '+') ||
        (line[i + 1] != 'X' && line[i + 1] != 'Y') || line[i + 2] != ' ') {
      return false;
    }
    i = skip_spaces(line, i + 3);
    std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits) return false;
    i = skip_spaces(line, i);
  }
  return i == line.size();
}

}  // namespace

std::expected<RadianceSize, RadianceHeaderError> read_radiance_header(RadianceInput& in) {
  std::string head;
  std::optional<bool> radiance = starts_with(in, head, "#?RADIANCE\n");
  if (radiance != true) {
    std::optional<bool> rgbe = starts_with(in, head, "#?RGBE\n");
    // A file cut inside the signature is reported as cut by the caller.
    if (rgbe != true) return std::unexpected(RadianceHeaderError::kNotRadiance);
  }

  bool format = false;
  bool size_line_in_header = false;
  for (std::string line = read_line(in); !line.empty(); line = read_line(in)) {
    if (line == "FORMAT=32-bit_rle_rgbe") format = true;
    if (looks_like_size_line(line)) size_line_in_header = true;
  }
  // Without the blank line the pixels are read as header lines, until the file ends or a line
  // feed pair turns up in them; either way the cause is the missing line.
  auto fail = [&](RadianceHeaderError error) {
    if (size_line_in_header && (in.past_end() || error == RadianceHeaderError::kLayout)) {
      error = RadianceHeaderError::kNoBlankLine;
    }
    return std::unexpected(error);
  };
  if (!format) return fail(RadianceHeaderError::kNoFormat);

  // Parsed as C's strtol reads it (leading blanks, a sign, wrapped to 32 bits), so that every
  // size line keeps the meaning it has always had here.
  std::string line = read_line(in);
  if (line.compare(0, 3, "-Y ") != 0) return fail(RadianceHeaderError::kLayout);
  const char* text = line.c_str() + 3;
  char* end = nullptr;
  RadianceSize size;
  size.height = static_cast<std::int32_t>(std::strtol(text, &end, 10));
  text = end;
  while (*text == ' ') ++text;
  if (std::strncmp(text, "+X ", 3) != 0) return fail(RadianceHeaderError::kLayout);
  size.width = static_cast<std::int32_t>(std::strtol(text + 3, nullptr, 10));
  return size;
}

}  // namespace velquon
