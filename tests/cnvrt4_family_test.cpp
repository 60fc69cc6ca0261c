// The steps after the conversion to format 4.0: cnvrt41, cnvrt5, cnvrt6 and cnvrt61.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "number_tables.h"
#include "work_dir.h"

namespace convert::test {
namespace {

using Tags = std::array<std::array<std::uint8_t, 3>, 8>;

const char* const kNames[] = {"TMxlt1",  "TMxlt2",   "TMxlt3",   "TMxlt4",
                              "TMbckup", "ATDbckup", "TMMbckup", "ATDfrigi"};

const Tags kTags41And50 = {{{0x93, 0x81, 0x70},
                            {0x93, 0xD9, 0xF0},
                            {0x92, 0x7C, 0x28},
                            {0x92, 0xD4, 0xA8},
                            {0x92, 0x30, 0x20},
                            {0x90, 0x20, 0x50},
                            {0x94, 0x34, 0xC8},
                            {0x92, 0x01, 0x92}}};

// The member's tail patch, written into its ATDbckup data; `source` yields a byte of the source
// file counted from the first data byte of its ATDbckup (0xFF past the end of the file).
using TailPatch = std::function<void(Bytes& atd, const std::function<std::uint8_t(std::size_t)>&)>;

struct Member {
  const char* name;
  TwoPathConverter convert;
  std::uint8_t formatHigh, formatLow;
  std::uint16_t atdLength;     // header bytes 4, 5
  std::uint32_t length;        // T
  std::uint32_t sourceLength;  // what the step before writes
  std::uint32_t records;       // after the ATDbckup header
  Tags tags;
  TailPatch tail;
};

void fill(Bytes& atd, std::size_t first, std::size_t count, std::uint8_t value) {
  std::fill_n(atd.begin() + static_cast<std::ptrdiff_t>(first), count, value);
}

const Member kMembers[] = {
    {"cnvrt41", cnvrt41, 4, 1, 0xE140, 123200, 122536, 963, kTags41And50,
     [](Bytes& atd, const auto&) {
       for (std::size_t k = 0; k < 255; ++k) {
         atd[122690 + 2 * k] = 0x03;
         atd[122691 + 2 * k] = 0x22;
       }
     }},
    {"cnvrt5", cnvrt5, 5, 0, 0xE4C0, 124096, 123200, 970, kTags41And50,
     [](Bytes& atd, const auto& source) {
       for (std::size_t k = 0; k < 32; ++k) {
         atd[123200 + 20 * k] = source(7524 + 2 * k);
         atd[123201 + 20 * k] = source(7525 + 2 * k);
         fill(atd, 123202 + 20 * k, 18, 0);
       }
       fill(atd, 124000, 64, 0x01);
     }},
    {"cnvrt6", cnvrt6, 6, 0, 0xECD0, 126160, 124096, 986,
     Tags{{{0x93, 0x96, 0xBC},
           {0x93, 0xEF, 0x3C},
           {0x92, 0x91, 0x74},
           {0x92, 0xE9, 0xF4},
           {0x92, 0x45, 0x6C},
           {0x90, 0x20, 0x50},
           {0x94, 0x4A, 0x14},
           {0x92, 0x0C, 0xE1}}},
     [](Bytes& atd, const auto&) {
       fill(atd, 124400, 1280, 0xFF);
       fill(atd, 126128, 32, 0x63);
     }},
    {"cnvrt61", cnvrt61, 6, 1, 0xF0F3, 127219, 126160, 994,
     Tags{{{0x93, 0x9B, 0x1C},
           {0x93, 0xF3, 0x9C},
           {0x92, 0x95, 0xD4},
           {0x92, 0xEE, 0x54},
           {0x92, 0x49, 0xCC},
           {0x90, 0x20, 0x50},
           {0x94, 0x4E, 0x74},
           {0x92, 0x11, 0x44}}},
     [](Bytes& atd, const auto&) {
       atd[127216] = 0xFF;
       atd[127217] = 0xFF;
       atd[127218] = 0x01;
     }},
};

// ATDbckup's data length as the header at `header` gives it.
std::uint32_t atdLength(const Bytes& file, std::size_t header) {
  return 65536u + static_cast<std::uint32_t>(file[header + 4] << 8 | file[header + 5]);
}

// A source in the layout the step before writes, with an ATDbckup of `atdBytes` data bytes.
BlockFile sourceFile(std::uint32_t atdBytes) {
  BlockFile file = BlockFile::standard(atdBytes);
  file.formatId(0x0F, 0x0E).versionText("ABCDEFGHIJK");
  file.fileHeader().lead(0x5A).headerByte(20, 7).headerByte(67, 0x77).headerByte(100, 0x33);
  file.block("TMxlt2").fill(0xBB).junkAfter(Bytes(40, 0x99));
  file.block("TMxlt4").data({});  // no data, no fill
  file.block("TMbckup").lead(0x42).headerByte(52, 1);
  file.block("ATDbckup").headerByte(120, 0xA5).fill(0xBB);
  return file;
}

// The destination as formats 4.1 to 6.1 lay it out. L is the number of source bytes copied.
BlockFile expectedFile(BlockFile file, const Member& member, std::uint32_t copied) {
  const Bytes sourceBytes = file.bytes();
  const std::size_t sourceData = headerOffset(sourceBytes, "ATDbckup") + 128;
  const auto source = [&](std::size_t offset) {
    const std::size_t at = sourceData + offset;
    return at < sourceBytes.size() ? sourceBytes[at] : std::uint8_t{0xFF};
  };
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& tag = member.tags[i];
    file.block(kNames[i]).tag(tag[0], tag[1], tag[2]).fill(0).junkAfter({});
  }
  file.formatId(member.formatHigh, member.formatLow);
  for (std::size_t i = 56; i <= 67; ++i) file.fileHeader().headerByte(i, 0);
  Bytes atd;
  for (std::uint32_t i = 0; i < copied; ++i) atd.push_back(source(i));
  if (atd.size() < member.length) atd.resize(member.length, 0);
  member.tail(atd, source);
  file.block("ATDbckup").data(atd).length(member.atdLength);
  Block& frigi = file.block("ATDfrigi");
  frigi.data({frigi.dataBytes()[0]}).length(1);
  return file;
}

class Cnvrt4FamilyTest : public WorkDirTest {};

TEST_F(Cnvrt4FamilyTest, EachStepConvertsTheLayoutBeforeIt) {
  // typeCode is never read.
  const std::int32_t typeCodes[] = {0, 49, -1, 0x7FFFFFFF};
  for (std::size_t m = 0; m < std::size(kMembers); ++m) {
    const Member& member = kMembers[m];
    SCOPED_TRACE(member.name);
    const BlockFile source = sourceFile(member.sourceLength);
    source.writeTo("src.bin");
    ASSERT_EQ(member.convert("src.bin", "dst.bin", typeCodes[m]), 0);
    EXPECT_FALSE(exists("src.bin"));
    const Bytes out = readFile("dst.bin");
    EXPECT_EQ(out, expectedFile(source, member, member.sourceLength).bytes());

    EXPECT_EQ(out[54], member.formatHigh);
    EXPECT_EQ(out[55], member.formatLow);
    const std::size_t atd = headerOffset(out, "ATDbckup");
    EXPECT_EQ(atdLength(out, atd), member.length);
    EXPECT_EQ(headerOffset(out, "TMMbckup") - atd - 128, member.records * 128);
  }
}

TEST_F(Cnvrt4FamilyTest, AtdbckupOfAnyLengthIsCopiedWhole) {
  struct Case {
    const char* name;
    std::uint32_t atdBytes;
    std::uint8_t compressionMark;
    std::uint32_t copied;
  };
  // With a compression mark the header's dataLength alone is copied; for cnvrt5 the entry run
  // then reads source bytes beyond the copied ones.
  const Case cases[] = {
      {"shorter than T", 70000, 0, 70000},
      {"longer than T", 130000, 0, 130000},
      {"a compression mark: 65536 bytes fewer", 122536, 1, 122536 - 65536},
      {"a compression mark and a short block", 65536 + 3000, 2, 3000},
  };
  for (const Member& member : kMembers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(member.name) + ": " + c.name);
      BlockFile source = sourceFile(c.atdBytes);
      source.compressionMark(52, c.compressionMark);
      source.writeTo("src.bin");
      ASSERT_EQ(member.convert("src.bin", "dst.bin", 0), 0);
      const Bytes out = readFile("dst.bin");
      EXPECT_EQ(out, expectedFile(source, member, c.copied).bytes());
      // The block ends max(L, T) bytes after its header, rounded up to whole records; its header
      // still gives T.
      const std::size_t atd = headerOffset(out, "ATDbckup");
      const std::size_t span = (std::max(c.copied, member.length) + 127) / 128 * 128;
      EXPECT_EQ(headerOffset(out, "TMMbckup") - atd - 128, span);
      EXPECT_EQ(atdLength(out, atd), member.length);
    }
  }
}

TEST_F(Cnvrt4FamilyTest, TheChainFromFormat30ToFormat61) {
  // A format 3.0 source as the alignment pass writes it.
  BlockFile start = BlockFile::standard(119964).formatId(3, 0).versionText("51");
  Bytes atd30 = patternData(119964, 4);
  const Bytes table = wordBytes(wordsOf(numbersWithoutNewEntries(false)));
  std::copy(table.begin(), table.end(), atd30.begin() + 27050);
  start.block("ATDbckup").data(atd30).length(0xD49B).fill(0xBB);
  start.writeTo("step0");
  ASSERT_EQ(cnvrt4("step0", "step1", 48), 3);

  struct Step {
    TwoPathConverter convert;
    std::int32_t formatId;
    std::uint32_t length;
    std::uint32_t records;
  };
  const Step steps[] = {{cnvrt41, 0x41, 123200, 963},
                        {cnvrt5, 0x50, 124096, 970},
                        {cnvrt6, 0x60, 126160, 986},
                        {cnvrt61, 0x61, 127219, 994}};
  Bytes format40 = readFile("step1");
  EXPECT_EQ(ck_fmid("step1"), 0x40);
  const std::size_t atd40 = headerOffset(format40, "ATDbckup");
  EXPECT_EQ(atdLength(format40, atd40), 122536u);
  EXPECT_EQ(headerOffset(format40, "TMMbckup") - atd40 - 128, 958u * 128);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string from = "step" + std::to_string(i + 1);
    const std::string to = "step" + std::to_string(i + 2);
    ASSERT_EQ(steps[i].convert(from.c_str(), to.c_str(), 0), 0);
    EXPECT_FALSE(exists(from));
    const Bytes out = readFile(to);
    EXPECT_EQ(ck_fmid(to.c_str()), steps[i].formatId);
    const std::size_t atd = headerOffset(out, "ATDbckup");
    EXPECT_EQ(atdLength(out, atd), steps[i].length);
    EXPECT_EQ(headerOffset(out, "TMMbckup") - atd - 128, steps[i].records * 128);
    // The 4.0 data reaches every later layout; the byte cnvrt4 wrote past its length does not.
    EXPECT_TRUE(std::equal(format40.begin() + static_cast<std::ptrdiff_t>(atd40 + 128),
                           format40.begin() + static_cast<std::ptrdiff_t>(atd40 + 128 + 122536),
                           out.begin() + static_cast<std::ptrdiff_t>(atd + 128)));
    EXPECT_EQ(out[atd + 128 + 122536], 0);
  }
}

TEST_F(Cnvrt4FamilyTest, FailuresLeaveTheSourceInPlace) {
  const Bytes good = sourceFile(123200).bytes();
  const std::vector<FailingSource> sources = {
      {"no TMMbckup", sourceFile(123200).without("TMMbckup").bytes()},
      {"no block name at all", patternData(500)},
      {"the file ends inside the TMxlt1 header", cutAfterHeader(good, "TMxlt1", 60)},
      {"the file ends inside ATDbckup's data", cutAfterHeader(good, "ATDbckup", 128 + 9000)},
      {"the file ends inside the ATDfrigi header", cutAfterHeader(good, "ATDfrigi", 100)},
  };
  for (const Member& member : kMembers) {
    SCOPED_TRACE(member.name);
    expectFailuresKeepTheSource(member.convert, 0, sources);
  }
}

TEST_F(Cnvrt4FamilyTest, RefusesFilesItCannotUse) {
  for (const Member& member : kMembers) {
    SCOPED_TRACE(member.name);
    expectRefusals(member.convert, 0, sourceFile(123200).bytes());
  }
}

TEST_F(Cnvrt4FamilyTest, ASourceThatCannotBeDeletedGivesMinusOne) {
  for (const Member& member : kMembers) {
    SCOPED_TRACE(member.name);
    const BlockFile source = sourceFile(member.sourceLength);
    source.writeTo("src.bin");
    const UndeletableName undeletable("src.bin");
    if (undeletable.empty()) GTEST_SKIP() << "no /proc/self/fd";
    EXPECT_EQ(member.convert(undeletable.c_str(), "dst.bin", 0), -1);
    EXPECT_TRUE(exists("src.bin"));
    EXPECT_EQ(readFile("dst.bin"), expectedFile(source, member, member.sourceLength).bytes());
  }
}

}  // namespace
}  // namespace convert::test
