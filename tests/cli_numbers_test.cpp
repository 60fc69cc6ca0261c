// The numbers of the command line (--variant, --type, -j, a format id after --to) as the tool
// reads them: decimal, or hexadecimal after "0x"; no sign, no space, at most seven digits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "planner.h"

namespace convert::test {
namespace {

TEST(BlockconvNumbers, DecimalOrHexAfterZeroXAndNothingElse) {
  const struct {
    const char* text;
    std::optional<long> value;
  } cases[] = {
      {"0", 0},
      {"48", 48},
      {"0048", 48},
      {"9999999", 9999999},
      {"0x2B", 0x2B},
      {"0X2b", 0x2B},
      {"0x0", 0},
      {"0xFFFFFFF", 0xFFFFFFF},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"x1", std::nullopt},
      {"0xG", std::nullopt},
      {"2B", std::nullopt},
      {"12345678", std::nullopt},    // eight digits
      {"0x10000000", std::nullopt},  // eight hex digits
      {"-1", std::nullopt},
      {"+3", std::nullopt},
      {"0x-1", std::nullopt},
      {"0x+1", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"4x", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(blockconv::parseNumber(c.text), c.value);
  }
}

}  // namespace
}  // namespace convert::test
