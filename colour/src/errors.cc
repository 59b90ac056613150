/*
 * Gives each error case a fixed name for debug reports, spelled exactly as its enumerator. A value
 * that matches no case falls out of the switch into fail_outside_enumeration, which throws
 * InvariantError with the raw number, so neither function returns an empty view.
 */
#include "colour/errors.h"

#include <utility>

#include "colour/invariant.h"

namespace colour {

std::string_view debug_string(CreationError error) {
  switch (error) {
    case CreationError::ResolutionMismatch:
      return "ResolutionMismatch";
  }
  // With no default label, an enumerator added without a case here ends in this throw rather than
  // a name.
  fail_outside_enumeration("CreationError", std::to_underlying(error));
}

std::string_view debug_string(ColorConversionError error) {
  switch (error) {
    case ColorConversionError::UnsupportedColorPrimaries:
      return "UnsupportedColorPrimaries";
    case ColorConversionError::UnspecifiedColorPrimaries:
      return "UnspecifiedColorPrimaries";
    case ColorConversionError::UnsupportedTransferCharacteristic:
      return "UnsupportedTransferCharacteristic";
    case ColorConversionError::UnspecifiedTransferCharacteristic:
      return "UnspecifiedTransferCharacteristic";
  }
  fail_outside_enumeration("ColorConversionError", std::to_underlying(error));
}

}  // namespace colour
