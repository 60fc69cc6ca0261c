#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "number_tables.h"
#include "work_dir.h"

namespace convert::test {
namespace {

constexpr std::uint32_t kFormat13AtdLength = 119798;  // the bytes a format 1.3 source supplies
constexpr std::uint32_t kFormat12AtdLength = 117471;
constexpr std::size_t kTableOffset = 27036;
constexpr std::size_t kAtdBytes = 120034;  // 120033 data bytes and the one the remap writes past

// ---- The source.

Bytes sourceAtd(std::uint32_t length, const std::vector<int>& table) {
  Bytes data = patternData(length, 6);
  const Bytes words = wordBytes(wordsOf(table));
  std::copy(words.begin(), words.end(), data.begin() + kTableOffset);
  return data;
}

BlockFile sourceFile(std::uint32_t atdLength,
                     const std::vector<int>& table = numbersWithoutNewEntries()) {
  BlockFile file = BlockFile::standard(atdLength);
  file.formatId(1, atdLength == kFormat12AtdLength ? 2 : 3).versionText("1234567890A");
  file.fileHeader().lead(0x5A).headerByte(20, 7).headerByte(67, 0x77).headerByte(100, 0x33);
  file.block("TMxlt3").junkAfter(Bytes(40, 0x99));
  file.block("TMxlt4").data({});  // no data, no fill
  file.block("TMbckup").lead(0x42).headerByte(52, 1);
  file.block("ATDbckup").data(sourceAtd(atdLength, table)).headerByte(120, 0xA5);
  return file;
}

// ---- The destination, copy by copy as format 1.4 lays it out.

// Destination runs of ATDbckup: `count` bytes at destination, n times, `stride` apart. The source
// lies 112 bytes earlier from 27436 on and 224 bytes earlier from 27836 on.
struct Run {
  std::uint32_t destination, count, n = 1, stride = 0;
};

std::vector<Run> commonRuns() {
  std::vector<Run> runs{{0, 1}, {2, 321}, {324, 5161}, {5486, 2737}, {8224, 2151}};
  const auto record = [&](std::uint32_t x, bool full) {
    runs.insert(runs.end(),
                {{x, 2}, {x + 4, 14, 6, 16}, {x + 100, 2}, {x + 104, 14, 6, 16}, {x + 200, 1}});
    if (full) runs.push_back({x + 204, 301});
  };
  for (std::uint32_t k = 0; k < 15; ++k) record(10378 + 508 * k, true);
  for (std::uint32_t k = 0; k < 3; ++k) record(17998 + 204 * k, false);
  runs.insert(
      runs.end(),
      {{18610, 14},        {18626, 1},    {18630, 74},          {18706, 1},       {18710, 409},
       {19122, 5189},      {24312, 2471}, {26786, 10, 17, 12},  {26990, 6, 3, 8}, {27014, 1},
       {27018, 17},        {27036, 288},  {27436, 288},         {27836, 284},     {28120, 355},
       {28478, 5, 255, 8}, {30518, 47},   {30566, 27, 130, 28}, {34206, 65536},   {99742, 17473},
       {117216, 441},      {117660, 4},   {117666, 2, 7, 4}});
  return runs;
}

std::vector<Run> format13Runs() {
  std::vector<Run> runs = commonRuns();
  runs.insert(runs.end(), {{117694, 11},
                           {117706, 31},
                           {117740, 34},
                           {117776, 126},
                           {117904, 153},
                           {118058, 205},
                           {118264, 3, 39, 4},
                           {118420, 1531},
                           {119952, 2, 17, 4},
                           {120020, 1}});
  return runs;
}

using Patches = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

Patches patchGroup1() { return {{120021, 0}, {120022, 0}, {120023, 0}}; }

Patches allPatchGroups() {
  Patches p = patchGroup1();
  const auto at = [&](std::uint32_t offset, std::initializer_list<int> values,
                      std::uint32_t step = 1) {
    for (const int v : values) {
      p.emplace_back(offset, static_cast<std::uint8_t>(v));
      offset += step;
    }
  };
  const auto fill = [&](std::uint32_t offset, std::uint32_t count, int value) {
    for (std::uint32_t i = 0; i < count; ++i) at(offset + i, {value});
  };
  at(117661, {1});
  at(117666, {1, 255});
  at(117670, {2, 3});
  at(117674, {3, 255});
  at(117678, {4, 3});
  at(117682, {5, 255});
  at(117686, {6, 255});
  at(117691, {255});
  at(117704, {1});
  at(117706, {0, 50});
  fill(117708, 4, 1);
  fill(117712, 8, 2);
  fill(117720, 4, 3);
  at(117736, {1});
  at(117740, {2, 1, 1});
  fill(117743, 6, 0);
  at(117749, {60, 1, 44, 0, 200, 0, 220, 0, 220, 1, 244, 0, 20, 0, 0});
  at(117789, {32});
  at(117817, {48, 57, 50, 56}, 2);
  at(117847, {64, 67}, 2);
  at(117853, {68});
  at(117879, {2, 3, 4, 1, 2, 4, 4, 4}, 2);
  at(117897, {2});
  at(118056, {2});
  at(118058, {0, 1});
  for (std::uint32_t k = 0; k < 18; ++k) at(118070 + 8 * k, {1, 23, 50, 0, 0, 40, 7, 208});
  at(118214, {0, 60});
  const std::vector<std::vector<int>> records = {{1, 4, 40, 0, 2, 0, 120, 0, 4},
                                                 {1, 4, 40, 0, 2, 0, 120, 0, 4},
                                                 {1, 3, 10, 0, 2, 0, 10, 0, 4},
                                                 {3, 1},
                                                 {3, 2},
                                                 {1, 5, 10, 0, 1, 6, 10, 0, 4},
                                                 {1, 3, 10, 0, 2, 0, 10, 0, 4},
                                                 {1, 3, 20, 0, 2, 0, 20, 0, 4}};
  for (std::uint32_t k = 0; k < 8; ++k) {
    std::vector<int> record = records[k];
    record.resize(20, 0);
    for (std::uint32_t i = 0; i < 20; ++i) at(118260 + 20 * k + i, {record[i]});
  }
  at(119950, {1});
  for (std::uint32_t k = 0; k < 17; ++k) at(119952 + 4 * k, {12, 48});
  return p;
}

// The 120034 bytes of the destination's ATDbckup data, before its fill.
Bytes expectedAtd(const Bytes& source, bool format12) {
  Bytes out(kAtdBytes, 0);
  for (const Run& run : format12 ? commonRuns() : format13Runs()) {
    const std::uint32_t shift = run.destination < 27436 ? 0 : run.destination < 27836 ? 112 : 224;
    for (std::uint32_t i = 0; i < run.n; ++i)
      for (std::uint32_t b = 0; b < run.count; ++b) {
        const std::uint32_t d = run.destination + i * run.stride + b;
        out.at(d) = source.at(d - shift);
      }
  }
  out.at(120033) = source.at(format12 ? 117470 : 119797);
  for (const auto& [offset, value] : format12 ? allPatchGroups() : patchGroup1())
    out.at(offset) = value;
  std::fill(out.begin() + 118420, out.begin() + 118420 + 1530, 0xFF);
  std::copy(out.begin() + 28443, out.begin() + 28448, out.begin() + 120024);
  out.at(120029) = 'r';
  out.at(120030) = '4';
  // 112 preferred numbers taken in order: the table holds the default numbers.
  const Bytes table = wordBytes(wordsOf(defaultNumbers()));
  std::copy(table.begin(), table.end(), out.begin() + kTableOffset);
  return out;
}

BlockFile expectedFile(BlockFile file, bool format12) {
  const std::pair<const char*, std::array<std::uint8_t, 3>> tags[] = {
      {"TMxlt1", {16, 21, 148}},    {"TMxlt2", {16, 127, 148}},   {"TMxlt3", {22, 42, 72}},
      {"TMxlt4", {22, 148, 72}},    {"TMbckup", {21, 212, 236}},  {"ATDbckup", {20, 0, 2}},
      {"TMMbckup", {16, 233, 156}}, {"ATDfrigi", {21, 212, 220}},
  };
  for (const auto& [name, tag] : tags)
    file.block(name).tag(tag[0], tag[1], tag[2]).fill(0xBB).junkAfter({});
  file.formatId(1, 4);
  for (std::size_t i = 56; i <= 67; ++i) file.fileHeader().headerByte(i, 0);
  Block& atd = file.block("ATDbckup");
  atd.data(expectedAtd(atd.dataBytes(), format12)).length(0xD4E1);
  Block& frigi = file.block("ATDfrigi");
  frigi.data({frigi.dataBytes().empty() ? std::uint8_t{0xFF} : frigi.dataBytes()[0]}).length(1);
  return file;
}

class Cnvrt14Test : public WorkDirTest {};

TEST_F(Cnvrt14Test, ConvertsAFormat13Source) {
  BlockFile source = sourceFile(kFormat13AtdLength);
  source.writeTo("src.bin");
  ASSERT_EQ(cnvrt14("src.bin", "dst.bin", 19), 3);
  EXPECT_FALSE(exists("src.bin"));
  const Bytes out = readFile("dst.bin");
  EXPECT_EQ(out, expectedFile(source, false).bytes());

  // The points the layout names.
  EXPECT_EQ(out[54], 1);
  EXPECT_EQ(out[55], 4);
  EXPECT_TRUE(
      std::all_of(out.begin() + 56, out.begin() + 68, [](std::uint8_t b) { return b == 0; }));
  const std::size_t atd = headerOffset(out, "ATDbckup");
  EXPECT_EQ(out[atd + 4], 0xD4);
  EXPECT_EQ(out[atd + 5], 0xE1);
  EXPECT_EQ(headerOffset(out, "TMMbckup") - atd - 128, 938u * 128);
  const Bytes& sourceAtd = source.block("ATDbckup").dataBytes();
  const std::size_t data = atd + 128;
  EXPECT_EQ(out[data + 119950], sourceAtd[119726]);
  for (std::size_t d = 120021; d <= 120032; ++d)
    if (d < 120024 || d > 120030) {
      EXPECT_EQ(out[data + d], 0) << d;
    }
  EXPECT_EQ(out[data + 120033], sourceAtd[119797]);
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(data + 120034),
                          out.begin() + static_cast<std::ptrdiff_t>(data + 120064),
                          [](std::uint8_t b) { return b == 0xBB; }));
}

TEST_F(Cnvrt14Test, ConvertsAFormat12Source) {
  const BlockFile source = sourceFile(kFormat12AtdLength);
  source.writeTo("src.bin");
  ASSERT_EQ(cnvrt14("src.bin", "dst.bin", 18), 3);
  EXPECT_FALSE(exists("src.bin"));
  const Bytes out = readFile("dst.bin");
  EXPECT_EQ(out, expectedFile(source, true).bytes());

  // Every byte from 117692 to 120032 that no patch, 0xFF run or copy sets is 0.
  std::set<std::uint32_t> set;
  for (const auto& patch : allPatchGroups()) set.insert(patch.first);
  const std::size_t data = headerOffset(out, "ATDbckup") + 128;
  for (std::uint32_t d = 117692; d <= 120032; ++d) {
    if (set.count(d) != 0 || (d >= 118420 && d < 119950) || (d >= 120024 && d <= 120030)) continue;
    EXPECT_EQ(out[data + d], 0) << d;
  }
}

TEST_F(Cnvrt14Test, OnlyTheLow16BitsOfTypeCodeChooseTheFormat12Layout) {
  struct Case {
    std::int32_t typeCode;
    bool format12;
  };
  // Any code but 18 is taken as format 1.3, with patch group 1 alone.
  const Case cases[] = {
      {18 + 0x10000, true}, {19 + 0x10000, false}, {0, false}, {20, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeCode);
    const BlockFile source = sourceFile(c.format12 ? kFormat12AtdLength : kFormat13AtdLength);
    source.writeTo("src.bin");
    ASSERT_EQ(cnvrt14("src.bin", "dst.bin", c.typeCode), 3);
    EXPECT_EQ(readFile("dst.bin"), expectedFile(source, c.format12).bytes());
  }
}

TEST_F(Cnvrt14Test, TheSourceAtdbckupLengthIsNotUsed) {
  // The list reads its 119798 bytes and the header gets 0xD4E1 whatever length the source gave;
  // a length of 0 does not leave the block empty.
  for (const std::uint16_t length : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(length);
    BlockFile source = sourceFile(kFormat13AtdLength);
    source.block("ATDbckup").length(length);
    source.writeTo("src.bin");
    ASSERT_EQ(cnvrt14("src.bin", "dst.bin", 19), 3);
    EXPECT_EQ(readFile("dst.bin"), expectedFile(source, false).bytes());
  }
}

TEST_F(Cnvrt14Test, AFullNumberTableGetsTheDefaults) {
  // Every one-digit number blocks all of 1000 to 9999.
  std::vector<int> table = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  table.resize(430, 0);
  const BlockFile source = sourceFile(kFormat13AtdLength, table);
  source.writeTo("src.bin");
  ASSERT_EQ(cnvrt14("src.bin", "dst.bin", 19), 48);
  EXPECT_FALSE(exists("src.bin"));
  // The default table is the very table that the free numbers complete in the case above.
  EXPECT_EQ(readFile("dst.bin"), expectedFile(source, false).bytes());
}

TEST_F(Cnvrt14Test, AtdfrigiKeepsOneByteOfAnyLength) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    BlockFile source = sourceFile(kFormat13AtdLength);
    source.block("ATDfrigi").data(patternData(length, 9));
    source.writeTo("src.bin");
    ASSERT_EQ(cnvrt14("src.bin", "dst.bin", 19), 3);
    const Bytes out = readFile("dst.bin");
    EXPECT_EQ(out, expectedFile(source, false).bytes());
    // The destination ends with the header and one record.
    EXPECT_EQ(out.size() - headerOffset(out, "ATDfrigi"), 256u);
  }
}

TEST_F(Cnvrt14Test, FailuresLeaveTheSourceInPlace) {
  const Bytes good = sourceFile(kFormat13AtdLength).bytes();
  expectFailuresKeepTheSource(
      cnvrt14, 19,
      {
          {"no ATDfrigi", sourceFile(kFormat13AtdLength).without("ATDfrigi").bytes()},
          {"no block name at all", patternData(500)},
          {"the file ends inside the TMxlt3 header", cutAfterHeader(good, "TMxlt3", 60)},
          {"the file ends inside the ATDfrigi header", cutAfterHeader(good, "ATDfrigi", 100)},
      });
}

TEST_F(Cnvrt14Test, RefusesFilesItCannotUse) {
  expectRefusals(cnvrt14, 19, sourceFile(kFormat13AtdLength).bytes());
}

}  // namespace
}  // namespace convert::test
