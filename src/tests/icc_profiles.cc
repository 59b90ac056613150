/*
 * Builds ICC profile bytes for tests. icc_profile lays out a 128-byte header and a tag table, each
 * table entry pointing into a body whose tags start on 4-byte boundaries. The element builders
 * produce the contents of a multiProcessElements tag. mpet_tag and curve_set_element both go
 * through with_positions, which writes a table of (offset, size) pairs, so several entries can
 * point at the same bytes. The tables, curves and matrices are identities or constants, so the
 * profiles differ in declared size and shape rather than in the colours they produce.
 */
#include "icc_profiles.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace velquon::test {
namespace {

// Anything but exactly four characters throws, so a misspelt signature cannot shift every later
// offset.
void put_text(Bytes& out, const std::string& four) {
  if (four.size() != 4) throw std::invalid_argument("not a signature: " + four);
  out.insert(out.end(), four.begin(), four.end());
}
void put_float(Bytes& out, float value) { put_be(out, std::bit_cast<std::uint32_t>(value), 4); }
// Signed 15.16 fixed point is the value times 65536, rounded: 0.9642 gives 63190. A negative value
// keeps its two's complement bits through the cast to unsigned.
void put_s15(Bytes& out, double value) {
  put_be(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536))), 4);
}
void pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Type signature, four reserved bytes, then the given channel counts.
Bytes element_head(const std::string& type, std::uint16_t inputs, std::uint16_t outputs) {
  Bytes out;
  put_text(out, type);
  put_be(out, 0, 4);
  put_be(out, inputs, 2);
  put_be(out, outputs, 2);
  return out;
}

// A position table of (offset, size) pairs after `head`, then the parts; the offsets count
// from the start of `head`.
Bytes with_positions(Bytes head, const std::vector<Bytes>& parts,
                     const std::vector<std::size_t>& order) {
  std::vector<std::size_t> at;
  // Parts start after the head plus one 8-byte entry per step. With a 16-byte mpet head and 20
  // steps, the first part sits at 176.
  std::size_t next = head.size() + 8 * order.size();
  for (const Bytes& part : parts) {
    at.push_back(next);
    // Offsets advance by each part's size rounded up to a multiple of 4, matching the padding pad4
    // adds when the parts are written.
    next += (part.size() + 3) / 4 * 4;
  }
  // Entries follow `order`, so repeated indices point at the same bytes. The parts themselves are
  // written once each, in their own order.
  for (std::size_t index : order) {
    put_be(head, at[index], 4);
    put_be(head, parts[index].size(), 4);
  }
  for (const Bytes& part : parts) {
    head.insert(head.end(), part.begin(), part.end());
    pad4(head);
  }
  return head;
}

}  // namespace

Bytes icc_profile(const std::string& space, const std::vector<IccTag>& tags) {
  Bytes header;
  put_be(header, 0, 4);  // size, filled in below
  put_be(header, 0, 4);
  put_be(header, 0x04300000, 4);
  // The device class is printer for CMYK and monitor for anything else.
  put_text(header, space == "CMYK" ? "prtr" : "mntr");
  put_text(header, space);
  put_text(header, "XYZ ");
  put_be(header, 0, 12);
  put_text(header, "acsp");
  put_be(header, 0, 28);
  // The D50 white point ICC headers carry at byte 68, which is 4+4+4+4+4+4+12+4+28 bytes in.
  // Everything after it up to byte 128 stays zero.
  put_s15(header, 0.9642);
  put_s15(header, 1.0);
  put_s15(header, 0.8249);
  header.resize(128, 0);

  Bytes out = header;
  put_be(out, tags.size(), 4);
  // Tag data starts after the 128-byte header, the 4-byte count and 12 bytes per tag, so a single
  // tag starts at 144.
  std::size_t next = out.size() + 12 * tags.size();
  Bytes body;
  for (const IccTag& tag : tags) {
    put_text(out, tag.signature);
    // Offsets count from the start of the profile. A 10-byte tag at 144 is padded to 12 bytes, so
    // the next tag starts at 156.
    put_be(out, next + body.size(), 4);
    put_be(out, tag.data.size(), 4);
    body.insert(body.end(), tag.data.begin(), tag.data.end());
    pad4(body);
  }
  out.insert(out.end(), body.begin(), body.end());
  // Patches the final total size into the first four bytes, most significant byte first.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(out.size() >> (24 - 8 * i));
  return out;
}

Bytes mpet_tag(std::uint16_t inputs, std::uint16_t outputs, const std::vector<Bytes>& elements,
               const std::vector<std::size_t>& steps) {
  Bytes head = element_head("mpet", inputs, outputs);
  put_be(head, steps.size(), 4);
  return with_positions(std::move(head), elements, steps);
}

Bytes clut_element(std::uint16_t inputs, std::uint16_t outputs, std::uint8_t grid) {
  Bytes out = element_head("clut", inputs, outputs);
  // The grid-point field always has 16 slots, and inputs past the 16th get no slot. This is what
  // lets a test declare 64 inputs.
  for (int i = 0; i < 16; ++i) out.push_back(i < inputs ? grid : 0);
  std::size_t cells = 1;
  // The cell count is grid to the power of inputs, so a grid of 0 gives no cells at all.
  for (int i = 0; i < inputs; ++i) cells *= grid;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    // The first input varies slowest.
    for (int k = 0; k < outputs; ++k) {
      float value = 0;
      if (k < inputs) {
        std::size_t stride = 1;
        // Output k takes input k's coordinate. With grid 2 and three inputs, cell 5 gives strides
        // 4, 2 and 1, and values 1, 0 and 1.
        for (int i = inputs - 1; i > k; --i) stride *= grid;
        value = static_cast<float>(cell / stride % grid) / static_cast<float>(grid - 1);
      }
      put_float(out, value);
    }
  }
  return out;
}

Bytes matrix_element(std::uint16_t inputs, std::uint16_t outputs) {
  Bytes out = element_head("matf", inputs, outputs);
  // An outputs-by-inputs identity matrix, followed by one zero offset per output.
  for (int row = 0; row < outputs; ++row) {
    for (int column = 0; column < inputs; ++column) put_float(out, row == column ? 1.0f : 0.0f);
  }
  for (int row = 0; row < outputs; ++row) put_float(out, 0.0f);
  return out;
}

Bytes curve_set_element(const std::vector<Bytes>& curves) {
  const auto channels = static_cast<std::uint16_t>(curves.size());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < curves.size(); ++i) order.push_back(i);
  return with_positions(element_head("cvst", channels, channels), curves, order);
}

Bytes segmented_curve(std::uint16_t segments, std::uint32_t sampled_points) {
  // A sampled segment adds one to the segment count. n segments need n - 1 break points, spread
  // evenly at i/total: with 3 segments they fall at 1/3 and 2/3.
  const std::uint32_t total = segments + (sampled_points != 0 ? 1 : 0);
  Bytes out;
  put_text(out, "curf");
  put_be(out, 0, 4);
  put_be(out, total, 2);
  put_be(out, 0, 2);
  for (std::uint32_t i = 1; i < total; ++i) put_float(out, static_cast<float>(i) / total);
  for (std::uint16_t i = 0; i < segments; ++i) {
    put_text(out, "parf");
    put_be(out, 0, 4);
    put_be(out, 0, 2);  // y = (a x + b)^g + c
    put_be(out, 0, 2);
    // These are parameters g, a, b and c of function type 0, giving y = x.
    for (float parameter : {1.0f, 1.0f, 0.0f, 0.0f}) put_float(out, parameter);
  }
  if (sampled_points != 0) {
    put_text(out, "samf");
    put_be(out, 0, 4);
    put_be(out, sampled_points, 4);
    for (std::uint32_t i = 0; i < sampled_points; ++i) put_float(out, 1.0f);
  }
  return out;
}

Bytes rgb_clut_chain(std::size_t steps) {
  // Every step names element 0, so one table's bytes serve all `steps` entries.
  return icc_profile(
      "RGB ",
      {{"D2B1", mpet_tag(3, 3, {clut_element(3, 3, 2)}, std::vector<std::size_t>(steps, 0))}});
}

}  // namespace velquon::test
