// The zero-byte masks of 64 code bytes, by words and (where the processor has it) by SSE2: known
// masks for the bytes where a word's carries could go wrong, and the two compares alike on code
// of every byte value.
#include "zero_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace convert::test {
namespace {

using Block = std::array<std::uint8_t, kZeroMaskBytes>;

// The compares there are on this build.
std::vector<std::uint64_t (*)(const std::uint8_t*)> compares() {
#if defined(__SSE2__)
  return {zeroBytesByWords, zeroBytesBySse2};
#else
  return {zeroBytesByWords};
#endif
}

// `fill` everywhere, and zero at `zeros`.
Block block(std::uint8_t fill, std::initializer_list<std::size_t> zeros) {
  Block b;
  b.fill(fill);
  for (const std::size_t at : zeros) b[at] = 0;
  return b;
}

TEST(ZeroBytesTest, MarksEveryZeroByteAndNoOther) {
  struct Case {
    const char* name;
    Block bytes;
    std::uint64_t mask;
  };
  const Case cases[] = {
      {"no zero", block(1, {}), 0},
      {"all zero", block(0, {}), ~std::uint64_t{0}},
      {"the first and the last", block(0xFF, {0, 63}), std::uint64_t{1} | std::uint64_t{1} << 63},
      {"either side of a word's edge", block(0x80, {7, 8}), std::uint64_t{3} << 7},
      // 0x80 and 0x7F: a byte whose low seven bits are all 0, and one whose top bit is.
      {"beside bytes of 0x7F", block(0x7F, {15, 16, 40}),
       std::uint64_t{3} << 15 | std::uint64_t{1} << 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto compare : compares()) EXPECT_EQ(compare(c.bytes.data()), c.mask);
  }
}

TEST(ZeroBytesTest, BothComparesAgreeOnEveryByteValue) {
  // Every byte value at every position: block k holds the values k, k + 1, ... (mod 256).
  for (unsigned k = 0; k < 256; ++k) {
    Block b;
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      b[i] = static_cast<std::uint8_t>(k + i);
      if (b[i] == 0) expected |= std::uint64_t{1} << i;
    }
    for (const auto compare : compares()) EXPECT_EQ(compare(b.data()), expected) << k;
  }
}

}  // namespace
}  // namespace convert::test
