#include <utility>

#include "colour/invariant.h"
#include "metric/ssimulacra2.h"

namespace metric {

std::string_view debug_string(Ssimulacra2Error error) {
  switch (error) {
    case Ssimulacra2Error::LinearRgbConversionFailed:
      return "LinearRgbConversionFailed";
    case Ssimulacra2Error::NonMatchingImageDimensions:
      return "NonMatchingImageDimensions";
    case Ssimulacra2Error::InvalidImageSize:
      return "InvalidImageSize";
  }
  // Only a bug makes such a value: no text would be right for it.
  colour::fail_outside_enumeration("Ssimulacra2Error", std::to_underlying(error));
}

}  // namespace metric
