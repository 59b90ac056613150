#include "colour/pixel.h"

#include <utility>

#include "colour/invariant.h"

namespace colour {

// Gives display names for primaries and transfer characteristics in the standards' own spellings,
// such as ITU BT.709 for ItuBt709 or SMPTE ST-170M for SmpteSt170M. Neither switch has a default,
// so every listed enumerator returns its name, and any other value, including one added to an
// enumeration but not named here, falls out of the switch and throws through
// fail_outside_enumeration.
std::string_view to_string(ColorPrimaries primaries) {
  switch (primaries) {
    case ColorPrimaries::Identity:
      return "Identity";
    case ColorPrimaries::ItuBt709:
      return "ITU BT.709";
    case ColorPrimaries::Unspecified:
      return "Unspecified";
    case ColorPrimaries::Reserved:
      return "Reserved";
    case ColorPrimaries::ItuBt470M:
      return "ITU BT.470M";
    case ColorPrimaries::ItuBt470BG:
      return "ITU BT.470BG";
    case ColorPrimaries::SmpteSt170M:
      return "SMPTE ST-170M";
    case ColorPrimaries::SmpteSt240M:
      return "SMPTE ST-240M";
    case ColorPrimaries::Film:
      return "Film";
    case ColorPrimaries::ItuBt2020:
      return "ITU BT.2020";
    case ColorPrimaries::SmpteSt428:
      return "SMPTE ST-428";
    case ColorPrimaries::DciP3:
      return "DCI P3";
    case ColorPrimaries::DisplayP3:
      return "Display P3";
    case ColorPrimaries::EbuTech3213:
      return "EBU Tech3213";
  }
  // The raw number goes into the report, so a value cast from an unchecked integer shows which
  // number it was.
  fail_outside_enumeration("ColorPrimaries", std::to_underlying(primaries));
}

// Unspecified and Reserved are named as well, so a value holding them can still be printed, even
// though Rgb::create replaces Unspecified before a frame exists.
std::string_view to_string(TransferCharacteristic transfer) {
  switch (transfer) {
    case TransferCharacteristic::Identity:
      return "Identity";
    case TransferCharacteristic::ItuBt1886:
      return "ITU BT.1886";
    case TransferCharacteristic::Unspecified:
      return "Unspecified";
    case TransferCharacteristic::Reserved:
      return "Reserved";
    case TransferCharacteristic::ItuBt470M:
      return "ITU BT.470M";
    case TransferCharacteristic::ItuBt470BG:
      return "ITU BT.470BG";
    case TransferCharacteristic::SmpteSt170M:
      return "SMPTE ST-170M";
    case TransferCharacteristic::SmpteSt240M:
      return "SMPTE ST-240M";
    case TransferCharacteristic::Linear:
      return "Linear";
    case TransferCharacteristic::Logarithmic100:
      // The two logarithmic curves differ only in range, so their names carry the ratio, 100:1 or
      // 316:1.
      return "Logarithmic 100:1 range";
    case TransferCharacteristic::Logarithmic316:
      return "Logarithmic 316:1 range";
    case TransferCharacteristic::Xvycc:
      return "XVYCC";
    case TransferCharacteristic::ItuBt1361Extended:
      return "ITU BT.1361 Extended Color Gamut";
    case TransferCharacteristic::Srgb:
      return "sRGB";
    case TransferCharacteristic::ItuBt2020Ten:
      return "ITU BT.2020 for 10bit systems";
    case TransferCharacteristic::ItuBt2020Twelve:
      return "ITU BT.2020 for 12bit systems";
    case TransferCharacteristic::PerceptualQuantizer:
      return "Perceptual Quantizer";
    case TransferCharacteristic::SmpteSt428:
      return "SMPTE ST-428";
    case TransferCharacteristic::HybridLogGamma:
      return "Hybrid Log-Gamma";
  }
  fail_outside_enumeration("TransferCharacteristic", std::to_underlying(transfer));
}

}  // namespace colour
