#pragma once

// ICC profiles written byte by byte, for the tests of what a profile may cost: the tables are
// identities, so a profile that is used changes colours only through its connection space.
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"

namespace velquon::test {

struct IccTag {
  std::string signature;  // four characters
  Bytes data;
};

// A version 4 profile of colour space `space` ("RGB " or "CMYK") with XYZ as its connection
// space, holding `tags` in order.
Bytes icc_profile(const std::string& space, const std::vector<IccTag>& tags);

// A multiProcessElements tag: step i is elements[steps[i]], so steps may share their bytes.
Bytes mpet_tag(std::uint16_t inputs, std::uint16_t outputs, const std::vector<Bytes>& elements,
               const std::vector<std::size_t>& steps);

// A float colour table element whose output k repeats input k (zero where there is none).
Bytes clut_element(std::uint16_t inputs, std::uint16_t outputs, std::uint8_t grid);

Bytes matrix_element(std::uint16_t inputs, std::uint16_t outputs);

// A curve set element with one curve per channel.
Bytes curve_set_element(const std::vector<Bytes>& curves);

// A segmented curve of `segments` identity formulas, then, when `sampled_points` is not zero, a
// sampled segment of that many values (all 1).
Bytes segmented_curve(std::uint16_t segments, std::uint32_t sampled_points = 0);

// An RGB profile whose D2B1 tag chains `steps` copies of one 3-in, 3-out colour table.
Bytes rgb_clut_chain(std::size_t steps);

}  // namespace velquon::test
