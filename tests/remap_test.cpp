#include "remap.h"

#include <gtest/gtest.h>

#include "block_file_builder.h"
#include "work_dir.h"

namespace convert::test {
namespace {

constexpr void twoRuns(RemapListBuilder& list) { list.copy(0, 0, 2).copies(4, 3, 2, 1, 2, 3); }
constexpr auto kTwoRuns = makeRemapList<twoRuns>();
static_assert(kTwoRuns.size() == 4 && kTwoRuns[3].count == 0);
static_assert(kTwoRuns[2].source == 6 && kTwoRuns[2].destination == 6);
static_assert(remapListRises(kTwoRuns) && remapBytesWritten(kTwoRuns) == 7 &&
              remapBytesRead(kTwoRuns) == 7);

constexpr RemapTriple kOverlapping[] = {{0, 0, 4}, {3, 10, 1}, {0, 0, 0}};
static_assert(!remapListRises(kOverlapping));

class RemapTest : public WorkDirTest {
 protected:
  // Runs the lists one after another on `input`; yields the output and the cursor.
  Bytes remap(const Bytes& input, std::initializer_list<std::span<const RemapTriple>> lists,
              RemapCursor& cursor) {
    writeFile("in.bin", input);
    {
      InputFile in("in.bin");
      OutputFile out("out.bin");
      for (const auto list : lists) runRemap(in, out, list, cursor);
      EXPECT_TRUE(out.close());
    }
    return readFile("out.bin");
  }
};

TEST_F(RemapTest, ZerosOverDestinationGapsAndDropsSourceGaps) {
  const Bytes input{10, 11, 12, 13, 14, 15, 16, 17};
  RemapCursor cursor;
  EXPECT_EQ(remap(input, {kTwoRuns}, cursor), (Bytes{10, 11, 0, 0, 13, 0, 16}));
  EXPECT_EQ(cursor.read, 7u);
  EXPECT_EQ(cursor.written, 7u);
}

TEST_F(RemapTest, ATailListCarriesOnFromTheMainList) {
  const RemapTriple main[] = {{0, 0, 2}, {0, 0, 0}};
  const RemapTriple tail[] = {{3, 5, 1}, {4, 6, 2}, {0, 0, 0}};
  RemapCursor cursor;
  // The input ends after 5 bytes: the last byte copied reads as 0xFF.
  EXPECT_EQ(remap({1, 2, 3, 4, 5}, {main, tail}, cursor), (Bytes{1, 2, 0, 0, 0, 4, 5, 0xFF}));
  EXPECT_EQ(cursor.written, 8u);
}

TEST_F(RemapTest, NothingIsWrittenOrDroppedBeforeTheFirstTriple) {
  const RemapTriple list[] = {{3, 5, 2}, {6, 8, 1}, {0, 0, 0}};
  RemapCursor cursor;
  EXPECT_EQ(remap({1, 2, 3, 4, 5, 6, 7}, {list}, cursor), (Bytes{1, 2, 0, 4}));
}

}  // namespace
}  // namespace convert::test
