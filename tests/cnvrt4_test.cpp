#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "number_tables.h"
#include "work_dir.h"

namespace convert::test {
namespace {

// A format 3.0 ATDbckup declares 119963 bytes and holds one more before its fill; the remap reads
// exactly those. A format 3.1 source supplies 119997.
constexpr std::uint32_t kFormat30AtdBytes = 119964;
constexpr std::uint16_t kFormat30AtdLength = 0xD49B;  // 65536 + 0xD49B = 119963
constexpr std::uint32_t kFormat31AtdBytes = 119997;
constexpr std::size_t kSourceTableOffset = 27050;
constexpr std::size_t kTableOffset = 27066;
constexpr std::size_t kAtdBytes = 122537;  // 122536 data bytes and the one written past them
constexpr std::size_t kDefaultedOffset = 120194;
constexpr std::size_t kDefaultedSourceOffset = 119954;

// The nine defaulted bytes as the source holds them: some 0, some not.
const Bytes kSourceDefaulted = {0, 7, 0, 0, 200, 0, 0, 0, 1};

Bytes sourceAtd(std::uint32_t size, const std::vector<int>& table) {
  Bytes data = patternData(size, 6);
  const Bytes words = wordBytes(wordsOf(table));
  std::copy(words.begin(), words.end(), data.begin() + kSourceTableOffset);
  std::copy(kSourceDefaulted.begin(), kSourceDefaulted.end(),
            data.begin() + kDefaultedSourceOffset);
  return data;
}

BlockFile sourceFile(bool format31,
                     const std::vector<int>& table = numbersWithoutNewEntries(false)) {
  const std::uint32_t size = format31 ? kFormat31AtdBytes : kFormat30AtdBytes;
  BlockFile file = BlockFile::standard(size);
  file.formatId(3, format31 ? 1 : 0).versionText("1234567890A");
  file.fileHeader().lead(0x5A).headerByte(20, 7).headerByte(67, 0x77).headerByte(100, 0x33);
  file.block("TMxlt3").junkAfter(Bytes(40, 0x99));
  file.block("TMxlt4").data({});  // no data, no fill
  file.block("TMbckup").lead(0x42).headerByte(52, 1).fill(0xBB);
  Block& atd = file.block("ATDbckup");
  atd.data(sourceAtd(size, table)).headerByte(120, 0xA5).fill(0xBB);
  if (!format31) atd.length(kFormat30AtdLength);
  return file;
}

// ---- The destination, copy by copy as format 4.0 lays it out.

// Copies of the remap: `count` bytes, n times, the offsets advancing by their strides.
struct Copy {
  std::uint32_t destination, source, count, n = 1, destinationStride = 0, sourceStride = 0;
};

std::vector<Copy> mainCopies() {
  std::vector<Copy> copies{
      {0, 0, 1}, {4, 4, 321}, {326, 326, 5161}, {5488, 5488, 2737}, {8226, 8226, 2151}};
  const auto unit = [&](std::uint32_t x) {
    copies.insert(copies.end(), {{x, x, 17}, {x + 18, x + 18, 15, 5, 16, 16}});
  };
  const auto shortRecord = [&](std::uint32_t x) {
    unit(x);
    unit(x + 98);
    copies.push_back({x + 196, x + 196, 1});
  };
  for (std::uint32_t k = 0; k < 15; ++k) {
    shortRecord(10378 + 500 * k);
    copies.push_back({10378 + 500 * k + 198, 10378 + 500 * k + 198, 301});
  }
  for (std::uint32_t k = 0; k < 3; ++k) shortRecord(17878 + 198 * k);
  copies.insert(copies.end(), {{18472, 18472, 15},
                               {18488, 18488, 1},
                               {18490, 18490, 23},
                               {18514, 18514, 1},
                               {18516, 18516, 658},
                               {19176, 19176, 4632},
                               {23809, 23808, 2, 3, 3, 2},
                               {23818, 23814, 4},
                               {23824, 23818, 451},
                               {24276, 24270, 2471},
                               {26748, 26742, 170},
                               {26920, 26912, 6, 3, 8, 6},
                               {26944, 26930, 101},
                               {27048, 27032, 17},
                               {27066, 27050, 288},
                               {27466, 27338, 288},
                               {27866, 27626, 282},
                               {28148, 27908, 1},
                               {28152, 27912, 329},
                               {28484, 28244, 25},
                               {28510, 28270, 5, 255, 6, 6},
                               {30040, 29800, 47},
                               {30088, 29848, 27, 130, 28, 28},
                               {33728, 33488, 1},
                               {33730, 33490, 255},
                               {33988, 33748, 32768, 2, 32768, 32768},
                               {99524, 99284, 17202},
                               {116728, 116488, 3475}});
  return copies;
}

std::vector<Copy> tailCopies(bool format31) {
  if (!format31) return {{122536, 119963, 1}};
  return {{122020, 119963, 1}, {122024, 119964, 32}, {122536, 119996, 1}};
}

std::set<std::uint32_t> markOffsets() {
  std::set<std::uint32_t> marks{17877, 11425, 11507, 11523, 11539, 11968, 11973,
                                12393, 12473, 12973, 16477, 16495, 16511, 16527,
                                16543, 16559, 16593, 17511, 17909};
  const auto fields = [&](std::uint32_t y) {
    for (std::uint32_t j = 0; j < 6; ++j) marks.insert({y + 17 + 16 * j, y + 115 + 16 * j});
  };
  for (std::uint32_t k = 0; k < 15; ++k) {
    const std::uint32_t y = 10378 + 500 * k;
    marks.insert({y - 1, y + 197});
    fields(y);
  }
  for (std::uint32_t k = 0; k < 3; ++k) fields(17878 + 198 * k);
  return marks;
}

const std::vector<std::pair<std::uint32_t, std::uint8_t>> kPatches = {
    {28479, 114},  {28480, 52},  {23814, 3},    {120552, 255}, {120553, 255},
    {120554, 255}, {121846, 3},  {121847, 232}, {121849, 2},   {121851, 33},
    {121853, 4},   {121855, 30}, {121857, 4},   {121859, 90},  {121861, 60},
    {121863, 4},   {121865, 3},  {121866, 1},   {121867, 4},   {121869, 3}};

Bytes record64() {
  Bytes record;
  const Bytes g012 = {0, 0, 2, 2, 0, 0, 0, 0}, g356 = {0, 4, 0, 6, 0, 0, 0, 0},
              g4 = {0, 6, 0, 6, 0, 0, 0, 0}, g7 = {0, 3, 0, 3, 0, 0, 0, 0};
  for (const Bytes* group : {&g012, &g012, &g012, &g356, &g4, &g356, &g356, &g7})
    record.insert(record.end(), group->begin(), group->end());
  return record;
}

// The 122537 bytes of the destination's ATDbckup data, before its fill, with the number table
// holding `numbers`.
Bytes expectedAtd(const Bytes& source, bool format31, const std::vector<int>& numbers) {
  Bytes out(kAtdBytes, 0);
  std::vector<Copy> copies = mainCopies();
  for (const Copy& c : tailCopies(format31)) copies.push_back(c);
  for (const Copy& c : copies)
    for (std::uint32_t i = 0; i < c.n; ++i)
      for (std::uint32_t b = 0; b < c.count; ++b)
        out.at(c.destination + i * c.destinationStride + b) =
            source.at(c.source + i * c.sourceStride + b);
  for (const std::uint32_t offset : markOffsets()) out.at(offset) = 0xFF;
  for (const auto& [offset, value] : kPatches) out.at(offset) = value;
  const Bytes record = record64();
  std::copy(record.begin(), record.end(), out.begin() + 121952);
  const Bytes defaults = {5, 24, 24, 10, 10, 10, 10, 5, 5};
  for (std::size_t i = 0; i < defaults.size(); ++i)
    if (out.at(kDefaultedOffset + i) == 0) out.at(kDefaultedOffset + i) = defaults[i];
  const Bytes table = wordBytes(wordsOf(numbers));
  std::copy(table.begin(), table.end(), out.begin() + kTableOffset);
  return out;
}

BlockFile expectedFile(BlockFile file, bool format31,
                       const std::vector<int>& numbers = defaultNumbers(false)) {
  const std::pair<const char*, std::array<std::uint8_t, 3>> tags[] = {
      {"TMxlt1", {0x93, 0x7C, 0xD4}},   {"TMxlt2", {0x93, 0xD5, 0x54}},
      {"TMxlt3", {0x92, 0x77, 0x8C}},   {"TMxlt4", {0x92, 0xD0, 0x0C}},
      {"TMbckup", {0x92, 0x2B, 0x84}},  {"ATDbckup", {0x90, 0x20, 0x50}},
      {"TMMbckup", {0x94, 0x30, 0x2C}}, {"ATDfrigi", {0x91, 0xFC, 0xF6}},
  };
  for (const auto& [name, tag] : tags)
    file.block(name).tag(tag[0], tag[1], tag[2]).fill(0xBB).junkAfter({});
  file.formatId(4, 0);
  for (std::size_t i = 56; i <= 67; ++i) file.fileHeader().headerByte(i, 0);
  Block& atd = file.block("ATDbckup");
  atd.data(expectedAtd(atd.dataBytes(), format31, numbers)).length(0xDEA8).fill(0);
  Block& frigi = file.block("ATDfrigi");
  frigi.data({frigi.dataBytes().empty() ? std::uint8_t{0xFF} : frigi.dataBytes()[0]})
      .length(1)
      .fill(0);
  return file;
}

bool allZero(const Bytes& bytes, std::size_t first, std::size_t end) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end),
                     [](std::uint8_t b) { return b == 0; });
}

class Cnvrt4Test : public WorkDirTest {};

TEST_F(Cnvrt4Test, ConvertsAFormat30Source) {
  BlockFile source = sourceFile(false);
  source.writeTo("src.bin");
  ASSERT_EQ(cnvrt4("src.bin", "dst.bin", 48), 3);
  EXPECT_FALSE(exists("src.bin"));
  const Bytes out = readFile("dst.bin");
  EXPECT_EQ(out, expectedFile(source, false).bytes());

  // The points the layout names.
  EXPECT_EQ(markOffsets().size(), 265u);
  EXPECT_EQ(out[54], 4);
  EXPECT_EQ(out[55], 0);
  EXPECT_TRUE(allZero(out, 56, 68));
  const std::size_t atd = headerOffset(out, "ATDbckup");
  EXPECT_EQ(out[atd + 4], 0xDE);
  EXPECT_EQ(out[atd + 5], 0xA8);
  EXPECT_EQ(headerOffset(out, "TMMbckup") - atd - 128, 958u * 128);
  const Bytes& in = source.block("ATDbckup").dataBytes();
  const std::size_t data = atd + 128;
  EXPECT_TRUE(allZero(out, data + 122020, data + 122056));
  EXPECT_EQ(out[data + 122536], in[119963]);
  EXPECT_EQ(out[data + 30000], in[30000 - 240]);
  const Bytes defaulted(out.begin() + static_cast<std::ptrdiff_t>(data + kDefaultedOffset),
                        out.begin() + static_cast<std::ptrdiff_t>(data + kDefaultedOffset + 9));
  EXPECT_EQ(defaulted, (Bytes{5, 7, 24, 10, 200, 10, 10, 5, 1}));
  // 120203 to 122623: zero but for the 0xFF run, the patches, the record and the last byte.
  for (std::size_t d = 120203; d < 958 * 128; ++d)
    if ((d < 120552 || d > 120554) && (d < 121846 || d > 121869) && (d < 121952 || d > 122015) &&
        d != 122536) {
      EXPECT_EQ(out[data + d], 0) << d;
    }
}

TEST_F(Cnvrt4Test, ConvertsAFormat31Source) {
  BlockFile source = sourceFile(true);
  source.writeTo("src.bin");
  ASSERT_EQ(cnvrt4("src.bin", "dst.bin", 49), 3);
  EXPECT_FALSE(exists("src.bin"));
  const Bytes out = readFile("dst.bin");
  EXPECT_EQ(out, expectedFile(source, true).bytes());

  const Bytes& in = source.block("ATDbckup").dataBytes();
  const std::size_t data = headerOffset(out, "ATDbckup") + 128;
  EXPECT_EQ(out[data + 122020], in[119963]);
  EXPECT_TRUE(allZero(out, data + 122021, data + 122024));
  EXPECT_TRUE(std::equal(in.begin() + 119964, in.begin() + 119996,
                         out.begin() + static_cast<std::ptrdiff_t>(data + 122024)));
  EXPECT_EQ(out[data + 122536], in[119996]);
}

TEST_F(Cnvrt4Test, OnlyTypeCode49ChoosesTheFormat31Tail) {
  struct Case {
    std::int32_t typeCode;
    bool format31;
  };
  // Compared whole: 49 + 0x10000 is not 49.
  const Case cases[] = {{49, true}, {48, false}, {0, false}, {-1, false}, {49 + 0x10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeCode);
    const BlockFile source = sourceFile(c.format31);
    source.writeTo("src.bin");
    ASSERT_EQ(cnvrt4("src.bin", "dst.bin", c.typeCode), 3);
    EXPECT_EQ(readFile("dst.bin"), expectedFile(source, c.format31).bytes());
  }
}

TEST_F(Cnvrt4Test, TheNumberTableGrowsOrIsReset) {
  std::vector<int> with7250 = numbersWithoutNewEntries(false);
  with7250[0] = 7250;
  // 7250 takes the preferred numbers away: 112 numbers from 6000 on, in the same two groups.
  std::vector<int> grown6000 = with7250;
  std::vector<int> first, second;
  for (int n = 6000; n < 6056; ++n) first.push_back(n);
  for (int n = 6056; n < 6112; ++n) second.push_back(n);
  grown6000.insert(grown6000.begin() + 144, first.begin(), first.end());
  grown6000.insert(grown6000.begin() + 344, second.begin(), second.end());
  // Every one-digit number blocks all of 1000 to 9999.
  std::vector<int> full = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  full.resize(429, 0);

  struct Case {
    const char* name;
    std::vector<int> table;
    std::int32_t result;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"the preferred numbers are free", numbersWithoutNewEntries(false), 3, defaultNumbers(false)},
      {"7250 is taken", with7250, 3, grown6000},
      {"no room", full, 47, defaultNumbers(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockFile source = sourceFile(false, c.table);
    source.writeTo("src.bin");
    ASSERT_EQ(cnvrt4("src.bin", "dst.bin", 48), c.result);
    EXPECT_FALSE(exists("src.bin"));
    EXPECT_EQ(readFile("dst.bin"), expectedFile(source, false, c.numbers).bytes());
  }
}

TEST_F(Cnvrt4Test, SourceLengthsThatDoNotShapeTheOutput) {
  // ATDbckup's own length is read and dropped; ATDfrigi of any length keeps one byte and ends the
  // destination with its header and one record.
  struct Case {
    const char* name;
    void (*change)(BlockFile&);
  };
  const Case cases[] = {
      {"ATDbckup length 0", [](BlockFile& f) { f.block("ATDbckup").length(0); }},
      {"ATDbckup length 0xFFFF", [](BlockFile& f) { f.block("ATDbckup").length(0xFFFF); }},
      {"ATDfrigi of 0 bytes", [](BlockFile& f) { f.block("ATDfrigi").data({}); }},
      {"ATDfrigi of 1 byte", [](BlockFile& f) { f.block("ATDfrigi").data(patternData(1, 9)); }},
      {"ATDfrigi of 300 bytes",
       [](BlockFile& f) { f.block("ATDfrigi").data(patternData(300, 9)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockFile source = sourceFile(false);
    c.change(source);
    source.writeTo("src.bin");
    ASSERT_EQ(cnvrt4("src.bin", "dst.bin", 48), 3);
    const Bytes out = readFile("dst.bin");
    EXPECT_EQ(out, expectedFile(source, false).bytes());
    EXPECT_EQ(out.size() - headerOffset(out, "ATDfrigi"), 256u);
  }
}

TEST_F(Cnvrt4Test, FailuresLeaveTheSourceInPlace) {
  const Bytes good = sourceFile(false).bytes();
  expectFailuresKeepTheSource(
      cnvrt4, 48,
      {
          {"no ATDfrigi", sourceFile(false).without("ATDfrigi").bytes()},
          {"no TMxlt2", sourceFile(false).without("TMxlt2").bytes()},
          {"no block name at all", patternData(500)},
          {"the file ends inside the TMxlt3 header", cutAfterHeader(good, "TMxlt3", 60)},
          {"the file ends inside ATDbckup's data", cutAfterHeader(good, "ATDbckup", 128 + 5000)},
          {"the file ends inside the ATDfrigi header", cutAfterHeader(good, "ATDfrigi", 100)},
      });
}

TEST_F(Cnvrt4Test, RefusesFilesItCannotUse) {
  expectRefusals(cnvrt4, 48, sourceFile(false).bytes());
}

TEST_F(Cnvrt4Test, TheResultDoesNotDependOnDeletingTheSource) {
  const BlockFile source = sourceFile(false);
  source.writeTo("src.bin");
  const UndeletableName undeletable("src.bin");
  if (undeletable.empty()) GTEST_SKIP() << "no /proc/self/fd";
  EXPECT_EQ(cnvrt4(undeletable.c_str(), "dst.bin", 48), 3);
  EXPECT_TRUE(exists("src.bin"));
  EXPECT_EQ(readFile("dst.bin"), expectedFile(source, false).bytes());
}

}  // namespace
}  // namespace convert::test
