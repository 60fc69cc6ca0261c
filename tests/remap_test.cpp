#include "remap.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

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
      // Each list's plan starts from the cursor that the lists before it leave.
      // Each list's plan starts from the cursor that the lists before it leave.
      for (const auto list : lists) runRemap(in, out, RemapPlan(list, cursor), cursor);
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

TEST_F(RemapTest, ATailPlanCarriesOnInMemoryFromTheCursorItStartsFrom) {
  const RemapTriple main[] = {{0, 0, 2}, {0, 0, 0}};
  // Two zeros and one dropped byte after the main list, then a triple that follows on.
  const RemapTriple tail[] = {{3, 4, 2}, {5, 6, 3}, {0, 0, 0}};
  const RemapPlan mainPlan(main);
  const RemapPlan tailPlan(tail, mainPlan.end());
  const Bytes input{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Run after the main list, the tail runs from its start; run alone, from a cursor that is not
  // its start, it applies its triples one by one: no gaps before the first.
  struct Case {
    const char* name;
    bool afterMain;
    Bytes written;
    std::uint32_t read;
  };
  const Case cases[] = {
      {"after the main list", true, {1, 2, 0, 0, 4, 5, 6, 7, 8}, 8},
      {"alone", false, {1, 2, 3, 4, 5}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile in{std::span<const std::uint8_t>(input)};
    OutputFile out = OutputFile::inMemory();
    RemapCursor cursor;
    if (c.afterMain) runRemap(in, out, mainPlan, cursor);
    runRemap(in, out, tailPlan, cursor);
    const std::optional<ByteBuffer> bytes = out.takeBytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(Bytes(bytes->data(), bytes->data() + bytes->size()), c.written);
    EXPECT_EQ(cursor.read, c.read);
    EXPECT_EQ(cursor.written, c.written.size());
    if (c.afterMain) {
      EXPECT_EQ(cursor, tailPlan.end());
    }
  }
}

// A plan run as far as `n` triples on `input`; yields the output and the cursor.
Bytes runPlan(const Bytes& input, const RemapPlan& plan, std::size_t n, RemapCursor& cursor) {
  writeFile("in.bin", input);
  {
    InputFile in("in.bin");
    OutputFile out("out.bin");
    cursor = plan.run(in, out, n);
    EXPECT_TRUE(out.close());
  }
  return readFile("out.bin");
}

TEST_F(RemapTest, APlanStopsBeforeTheFirstTripleThatStartsAtTheReadLimit) {
  // The triples start at 0, 2 and 6 bytes read; the list reads 9.
  const RemapTriple list[] = {{0, 0, 2}, {4, 3, 2}, {8, 8, 1}, {0, 0, 0}};
  const RemapPlan plan(list);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan.triplesWithin(std::nullopt), 3u);
  const std::pair<std::uint32_t, std::size_t> limits[] = {{0, 0}, {1, 1}, {2, 1},  {3, 2},
                                                          {6, 2}, {7, 3}, {100, 3}};
  for (const auto& [limit, triples] : limits)
    EXPECT_EQ(plan.triplesWithin(limit), triples) << limit;
  EXPECT_EQ(RemapPlan().triplesWithin(5), 0u);
}

TEST_F(RemapTest, APlanWritesWhatTheTriplesWriteOneByOne) {
  const Bytes input{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // 2 bytes, 3 more that follow on, a gap of one zero and two dropped bytes, then a triple
  // behind the copy before, which copies on from where the input stands.
  const RemapTriple list[] = {{0, 0, 2}, {2, 2, 3}, {7, 6, 1}, {1, 1, 2}, {0, 0, 0}};
  const RemapPlan plan(list);
  struct Case {
    std::size_t triples;
    Bytes written;
    std::uint32_t read;
  };
  const Case cases[] = {
      {0, {}, 0},
      {1, {10, 11}, 2},
      {2, {10, 11, 12, 13, 14}, 5},
      {3, {10, 11, 12, 13, 14, 0, 17}, 8},
      {4, {10, 11, 12, 13, 14, 0, 17, 18, 19}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triples);
    RemapCursor cursor;
    EXPECT_EQ(runPlan(input, plan, c.triples, cursor), c.written);
    EXPECT_EQ(cursor.read, c.read);
    EXPECT_EQ(cursor.written, c.written.size());
    EXPECT_EQ(cursor, plan.cursorAfter(c.triples));
  }
  // Past the end of the input every byte copied reads as 0xFF.
  RemapCursor cursor;
  EXPECT_EQ(runPlan({10, 11, 12, 13, 14, 15, 16}, plan, 4, cursor),
            (Bytes{10, 11, 12, 13, 14, 0, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(cursor.written, 9u);
}

}  // namespace
}  // namespace convert::test
