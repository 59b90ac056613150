// A value outside an enumeration's cases is a broken invariant in every text function of the
// front end, never an empty text or another case's.
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "colour/invariant.h"
#include "fuzz/fuzz_inputs.h"
#include "icc/icc_transform.h"
#include "icc/radiance_header.h"

namespace velquon {
namespace {

struct Case {
  const char* name;
  std::function<void()> text_of_unknown_value;
  std::string message;
};

TEST(EnumerationText, UnknownValueIsABrokenInvariant) {
  const Case cases[] = {
      {"profile error display", [] { lcms::to_string(static_cast<lcms::Error>(3)); },
       "lcms::Error value 3 is outside the enumeration"},
      {"profile error debug", [] { lcms::debug_string(static_cast<lcms::Error>(200)); },
       "lcms::Error value 200 is outside the enumeration"},
      {"Radiance header", [] { radiance_header_text(static_cast<RadianceHeaderError>(4)); },
       "RadianceHeaderError value 4 is outside the enumeration"},
      {"fuzz target", [] { fuzz::target_name(static_cast<fuzz::Target>(7)); },
       "Target value 7 is outside the enumeration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.text_of_unknown_value();
      ADD_FAILURE() << "no invariant failure";
    } catch (const colour::InvariantError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace velquon
