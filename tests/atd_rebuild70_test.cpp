#include "atd_rebuild70.h"

#include <gtest/gtest.h>

#include "atd_layout70.h"
#include "block_file_builder.h"
#include "fix_up.h"
#include "work_dir.h"

namespace convert::test {
namespace {

constexpr std::size_t kBlockBytes = 1070 * 128;
constexpr std::size_t kHeaderBytes = 128;  // stands in front of the rebuilt data in the output
constexpr std::uint8_t kAfterMark = 0x5C;  // written after the rebuild, where the fill ends

class AtdRebuild70Test : public WorkDirTest {
 protected:
  // Runs the rebuild on `input` from its first byte, with the output standing after a header;
  // yields the output and the input byte that follows the ones the rebuild read.
  Bytes rebuild(const Bytes& input, int& nextInputByte) {
    writeFile("in.bin", input);
    {
      InputFile in("in.bin");
      OutputFile out("out.bin");
      out.putRun(0x77, kHeaderBytes);
      EXPECT_TRUE(rebuildAtdbckup70(in, out));
      out.put(kAfterMark);
      nextInputByte = in.get();
      EXPECT_TRUE(out.close());
    }
    return readFile("out.bin");
  }

  static Bytes expectedOutput(const Bytes& source) {
    Bytes expected(kHeaderBytes, 0x77);
    const Bytes data = expectedAtdbckup70(source);
    expected.insert(expected.end(), data.begin(), data.end());
    expected.resize(kHeaderBytes + kBlockBytes, 0);
    expected.push_back(kAfterMark);
    return expected;
  }
};

TEST_F(AtdRebuild70Test, RebuildsTheDataOfAFormat61Block) {
  // The block's data, the 13 bytes of its fill, and what follows.
  Bytes source = identifierData(kAtd61Length, 3);
  source.resize(kAtd61Length + 13, 0);
  source.push_back(0xA7);
  source[kAtd61Length + 1] = 0x3E;  // fill byte 1: the first byte not read
  int next = 0;
  EXPECT_EQ(rebuild(source, next), expectedOutput(source));
  EXPECT_EQ(next, 0x3E);
}

TEST_F(AtdRebuild70Test, AppliesTheIdentifierRulesAtTheirOffsets) {
  struct Case {
    const char* name;
    std::size_t sourceOffset;  // where the source holds the word
    std::uint16_t value;
    std::size_t offset;  // where the rebuilt data holds it
    std::uint16_t expected;
  };
  // Field 8214 (after 1 dropped byte) copies source 5488 to 8222, where step 7 shifts nonzero
  // words; field 28091 copies source 24244 to 29462 (steps 6 and 19); field 219 copies source
  // 26747 to 32127, so step 22 starts on its second byte.
  const Case cases[] = {
      {"0 stays 0", 5488, 0, 8222, 0},
      {"1 becomes 2701", 5490, 1, 8224, 2701},
      {"65000 wraps to 2164", 5492, 65000, 8226, 2164},
      {"300 is out of range", 24244, 300, 29462, 300},
      {"301 is the first in range", 24246, 301, 29464, 3001},
      {"555 is the last in range", 24276, 555, 29494, 3255},
      {"556 is out of range", 26748, 556, 32128, 556},
      {"301 in step 22", 26750, 301, 32130, 3001},
  };
  Bytes source = identifierData(kAtd70Read, 4);
  for (const Case& c : cases) {
    source[c.sourceOffset] = static_cast<std::uint8_t>(c.value >> 8);
    source[c.sourceOffset + 1] = static_cast<std::uint8_t>(c.value & 0xFF);
  }
  int next = 0;
  const Bytes out = rebuild(source, next);
  ASSERT_EQ(out, expectedOutput(source));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t at = kHeaderBytes + c.offset;
    EXPECT_EQ(out[at] << 8 | out[at + 1], c.expected);
  }
}

TEST_F(AtdRebuild70Test, AShortSourceReadsAs0xFFPastItsEnd) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{100000}, kAtd61Length}) {
    SCOPED_TRACE(length);
    const Bytes source = identifierData(length, 5);
    int next = 0;
    const Bytes out = rebuild(source, next);
    EXPECT_EQ(out, expectedOutput(source));
    EXPECT_EQ(next, kEndOfInput);
  }
  // Past the end every word is 0xFFFF: step 7 makes it 2699, step 22 leaves it.
  int next = 0;
  const Bytes out = rebuild({}, next);
  EXPECT_EQ(out[kHeaderBytes + 8222] << 8 | out[kHeaderBytes + 8223], 2699);
  EXPECT_EQ(out[kHeaderBytes + 32128] << 8 | out[kHeaderBytes + 32129], 0xFFFF);
}

// The fix-ups of `list` made one at a time in list order.
void applyOneAtATime(Bytes& data, std::span<const FixUp> list) {
  for (const FixUp& fixUp : list) {
    if (fixUp.rule == FixUpRule::setByte)
      data[fixUp.offset] = fixUp.value;
    else if (fixUp.rule == FixUpRule::shiftIfNonzero)
      shiftWordIfNonzero(data, fixUp.offset);
    else
      shiftWordIfInRange(data, fixUp.offset);
  }
}

// The window that applyFixUps reads and writes back gives what one fix-up at a time gives, also
// where fix-ups run backwards, overlap, or lie further apart than the window.
constexpr void scatteredFixUps(FixUpListBuilder& f) {
  f.words(FixUpRule::shiftIfNonzero, 3000, 1).words(FixUpRule::shiftIfNonzero, 2996, 1);
  f.words(FixUpRule::shiftIfNonzero, 10, 600, 2);
  f.words(FixUpRule::shiftIfNonzero, 10, 1);  // the same word a second time
  f.bytes(1, 4, 0xAB);
  f.bytes(3901, 1, 0xCD).words(FixUpRule::shiftIfNonzero, 3900, 1);  // a word one byte before
  f.words(FixUpRule::shiftIfInRange, 2000, 2, 1500);                 // 2000 and 3500
}
constexpr auto kScattered = makeFixUpList<scatteredFixUps>();

TEST_F(AtdRebuild70Test, FixUpsInAnyOrderGiveTheBytesOfOneAtATime) {
  Bytes data = identifierData(4000, 6);
  writeFile("data.bin", data);
  {
    OutputFile stream("data.bin");
    for (const std::uint8_t byte : data) stream.put(byte);
    ASSERT_TRUE(stream.seekTo(0));
    ASSERT_TRUE(applyFixUps(stream, kScattered));
    stream.put(0x11);  // the stream is back at the first byte
    ASSERT_TRUE(stream.close());
  }
  applyOneAtATime(data, kScattered);
  data[0] = 0x11;
  EXPECT_EQ(readFile("data.bin"), data);
}

// The compiled runs, made in place, give what one fix-up at a time gives: consecutive words
// longer than a lane chunk, every third word, two words in every three, groups further apart,
// single words far apart, set bytes, a word a second step shifts again, and a word one byte
// after a set byte.
constexpr void groupedFixUps(FixUpListBuilder& f) {
  f.words(FixUpRule::shiftIfNonzero, 100, 61);
  f.words(FixUpRule::shiftIfInRange, 400, 50, 6);
  f.wordGroups(FixUpRule::shiftIfNonzero, 801, 30, 2, 6);
  f.wordGroups(FixUpRule::shiftIfInRange, 1200, 8, 5, 16);
  f.words(FixUpRule::shiftIfInRange, 1400, 41, 32);
  f.bytes(2700, 7, 0x2A).byteGroups(2710, 3, 4, {1, 2});
  f.words(FixUpRule::shiftIfInRange, 1432, 2);  // a word of the run at stride 32, and the next
  f.bytes(2800, 1, 0x01).words(FixUpRule::shiftIfNonzero, 2801, 1);
  f.words(FixUpRule::shiftIfNonzero, 3000, 1);
}
constexpr auto kGrouped = compileFixUps<groupedFixUps>();
static_assert(kGrouped.runs.size() == 11);

TEST_F(AtdRebuild70Test, CompiledRunsGiveTheBytesOfOneFixUpAtATime) {
  Bytes data = identifierData(3200, 7);
  // Words at the edges of both rules' ranges, in the runs.
  const std::uint16_t edges[] = {0, 1, 300, 301, 555, 556, 65000, 65535};
  for (std::size_t i = 0; i < 40; ++i) {
    const std::uint16_t value = edges[i % std::size(edges)];
    for (const std::size_t at : {100 + 2 * i, 400 + 6 * i, 801 + 6 * i, 1400 + 32 * i}) {
      data[at] = static_cast<std::uint8_t>(value >> 8);
      data[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }
  }
  writeFile("data.bin", data);
  {
    OutputFile stream("data.bin");
    for (const std::uint8_t byte : data) stream.put(byte);
    ASSERT_TRUE(stream.seekTo(0));
    ASSERT_TRUE(applyFixUps(stream, kGrouped));
    ASSERT_TRUE(stream.close());
  }
  applyOneAtATime(data, kGrouped.list);
  EXPECT_EQ(readFile("data.bin"), data);
}

}  // namespace
}  // namespace convert::test
