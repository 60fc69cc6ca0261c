#include "atd_extension.h"

#include <gtest/gtest.h>

#include "block_file_builder.h"
#include "work_dir.h"

namespace convert::test {
namespace {

class AtdExtensionTest : public WorkDirTest {};

TEST_F(AtdExtensionTest, CopiesExtendsWithZerosAndFills) {
  struct Case {
    const char* name;
    std::uint32_t sourceLength;
    std::uint32_t extendedLength;
    std::uint8_t fill;
    std::uint32_t written;
  };
  const Case cases[] = {
      {"zeros up to the new length, then fill", 300, 520, 0xBB, 640},
      {"a new length on a record boundary gets no fill", 100, 512, 0xBB, 512},
      {"a source as long as the new length", 520, 520, 0, 640},
      {"a longer source is copied whole", 700, 520, 0xBB, 768},
  };
  const Bytes source = patternData(800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("in.bin", source);
    std::uint32_t written = 0;
    {
      InputFile in("in.bin");
      OutputFile out("out.bin");
      written = extendAtdbckup(in, out, c.sourceLength, c.extendedLength, c.fill);
      ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(written, c.written);
    Bytes expected(source.begin(), source.begin() + c.sourceLength);
    if (expected.size() < c.extendedLength) expected.resize(c.extendedLength, 0);
    expected.resize(c.written, c.fill);
    EXPECT_EQ(readFile("out.bin"), expected);
  }
}

}  // namespace
}  // namespace convert::test
