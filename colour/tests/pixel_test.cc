/*
 * Checks the text the enumerations give: the display names of ColorPrimaries and
 * TransferCharacteristic, the case names debug_string gives for CreationError and
 * ColorConversionError, and the InvariantError raised for an underlying value that matches no
 * case. Each table pairs a case with its exact text, and each loop streams the integer code point
 * on a mismatch, so a failure names the case and not just two strings. The last test runs both
 * to_string and debug_string through one helper, expect_outside, which requires the failure
 * message word for word.
 */
#include "colour/pixel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "colour/errors.h"
#include "colour/invariant.h"

namespace colour {
namespace {

TEST(DisplayText, ColorPrimaries) {
  // Each row holds one case and the exact text to_string must return for it; a case left out of
  // the table is not checked by this test.
  const std::pair<ColorPrimaries, std::string_view> cases[] = {
      {ColorPrimaries::Identity, "Identity"},
      {ColorPrimaries::ItuBt709, "ITU BT.709"},
      {ColorPrimaries::Unspecified, "Unspecified"},
      {ColorPrimaries::Reserved, "Reserved"},
      {ColorPrimaries::ItuBt470M, "ITU BT.470M"},
      {ColorPrimaries::ItuBt470BG, "ITU BT.470BG"},
      {ColorPrimaries::SmpteSt170M, "SMPTE ST-170M"},
      {ColorPrimaries::SmpteSt240M, "SMPTE ST-240M"},
      {ColorPrimaries::Film, "Film"},
      {ColorPrimaries::ItuBt2020, "ITU BT.2020"},
      {ColorPrimaries::SmpteSt428, "SMPTE ST-428"},
      {ColorPrimaries::DciP3, "DCI P3"},
      {ColorPrimaries::DisplayP3, "Display P3"},
      {ColorPrimaries::EbuTech3213, "EBU Tech3213"},
  };
  for (const auto& [value, text] : cases) {
    // The integer code point goes into the failure message so that a wrong or empty text still
    // identifies which case produced it.
    EXPECT_EQ(to_string(value), text) << static_cast<int>(value);
  }
}

TEST(DisplayText, TransferCharacteristic) {
  const std::pair<TransferCharacteristic, std::string_view> cases[] = {
      {TransferCharacteristic::Identity, "Identity"},
      {TransferCharacteristic::ItuBt1886, "ITU BT.1886"},
      {TransferCharacteristic::Unspecified, "Unspecified"},
      {TransferCharacteristic::Reserved, "Reserved"},
      {TransferCharacteristic::ItuBt470M, "ITU BT.470M"},
      {TransferCharacteristic::ItuBt470BG, "ITU BT.470BG"},
      {TransferCharacteristic::SmpteSt170M, "SMPTE ST-170M"},
      {TransferCharacteristic::SmpteSt240M, "SMPTE ST-240M"},
      {TransferCharacteristic::Linear, "Linear"},
      {TransferCharacteristic::Logarithmic100, "Logarithmic 100:1 range"},
      {TransferCharacteristic::Logarithmic316, "Logarithmic 316:1 range"},
      {TransferCharacteristic::Xvycc, "XVYCC"},
      {TransferCharacteristic::ItuBt1361Extended, "ITU BT.1361 Extended Color Gamut"},
      {TransferCharacteristic::Srgb, "sRGB"},
      {TransferCharacteristic::ItuBt2020Ten, "ITU BT.2020 for 10bit systems"},
      {TransferCharacteristic::ItuBt2020Twelve, "ITU BT.2020 for 12bit systems"},
      {TransferCharacteristic::PerceptualQuantizer, "Perceptual Quantizer"},
      {TransferCharacteristic::SmpteSt428, "SMPTE ST-428"},
      {TransferCharacteristic::HybridLogGamma, "Hybrid Log-Gamma"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(to_string(value), text) << static_cast<int>(value);
  }
}

TEST(DebugText, CaseNames) {
  // CreationError is checked through its one case here; values 1 and 255 are held outside it by
  // the invariant test below.
  EXPECT_EQ(debug_string(CreationError::ResolutionMismatch), "ResolutionMismatch");
  const std::pair<ColorConversionError, std::string_view> cases[] = {
      {ColorConversionError::UnsupportedColorPrimaries, "UnsupportedColorPrimaries"},
      {ColorConversionError::UnspecifiedColorPrimaries, "UnspecifiedColorPrimaries"},
      {ColorConversionError::UnsupportedTransferCharacteristic,
       "UnsupportedTransferCharacteristic"},
      {ColorConversionError::UnspecifiedTransferCharacteristic,
       "UnspecifiedTransferCharacteristic"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(debug_string(value), text) << static_cast<int>(value);
  }
}

// Each value must end in the invariant failure that names the enumeration and the value.
template <class Enumeration, class Text>
void expect_outside(Text text, std::string_view enumeration,
                    std::initializer_list<std::underlying_type_t<Enumeration>> values) {
  // raw has the enumeration's underlying type, so the cast below can build values that no case
  // holds, without going through any case name.
  for (const auto raw : values) {
    const std::string want =
        std::string(enumeration) + " value " + std::to_string(raw) + " is outside the enumeration";
    // A returned text, even an empty one, counts as a failure: the call must throw InvariantError
    // instead. For ColorPrimaries and 13 the message must read exactly "ColorPrimaries value 13 is
    // outside the enumeration".
    try {
      const std::string_view got = text(static_cast<Enumeration>(raw));
      ADD_FAILURE() << "gave \"" << got << "\" instead of failing; want " << want;
    } catch (const InvariantError& e) {
      // want is a std::string, so EXPECT_EQ compares the text and not the pointer from what(); any
      // exception type other than InvariantError is not caught here and escapes to the test
      // framework.
      EXPECT_EQ(e.what(), want);
    }
  }
}

// A byte outside an enumeration is a broken invariant, never a text: an empty or wrong case name
// would end up in a failure message as if it were the cause.
TEST(EnumerationText, ValueOutsideTheCasesIsAnInvariantFailure) {
  // Generic lambdas let one helper reach either function for any enumeration; expect_outside
  // deduces its Text parameter from them.
  const auto display = [](auto value) { return to_string(value); };
  const auto debug = [](auto value) { return debug_string(value); };
  // Each list holds underlying values that this test requires to name no case; if one of them ever
  // becomes a case, the call returns a text and the loop reports it.
  expect_outside<ColorPrimaries>(display, "ColorPrimaries", {13, 21, 23, 255});
  expect_outside<TransferCharacteristic>(display, "TransferCharacteristic", {19, 255});
  expect_outside<CreationError>(debug, "CreationError", {1, 255});
  // Zero is in the list too, so ColorConversionError must have no case whose value is 0.
  expect_outside<ColorConversionError>(debug, "ColorConversionError", {0, 1, 6});
}

}  // namespace
}  // namespace colour
