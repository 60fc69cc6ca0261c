#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "atd_layout70.h"
#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "work_dir.h"

namespace convert::test {
namespace {

constexpr std::size_t kRecord = 354;
constexpr std::size_t kFull = 64 * kRecord;       // a full TMxlt block of format 6.1
constexpr std::size_t kCapacity = 100 * kRecord;  // TMxlt1 and TMxlt2 of format 7.0

const char* const kTmxltNames[] = {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"};

// ---- The source: format 6.1 as the conversion before writes it.

struct Lengths {
  std::size_t tmxlt[4] = {};
  std::size_t tmmbckup = 260;
  std::size_t atdfrigi = 40;
};

// Every header but the name carries bytes of its own, so that copied and created headers differ.
void markHeader(Block& block, std::uint8_t seed) {
  block.lead(seed).headerByte(6, static_cast<std::uint8_t>(seed + 1)).headerByte(7, 0x81);
  for (std::size_t i = 16; i < 128; ++i)
    block.headerByte(i, static_cast<std::uint8_t>(0x80 + (seed + i) % 0x70));
}

BlockFile sourceFile(const Lengths& lengths, std::uint8_t compressionMark = 0) {
  BlockFile file;
  for (std::size_t i = 0; i < 4; ++i)
    file.add(Block(kTmxltNames[i])
                 .data(identifierData(lengths.tmxlt[i], static_cast<std::uint8_t>(11 + i))));
  file.add(Block("TMbckup").data(patternData(500, 5)));
  file.add(Block("ATDbckup").data(identifierData(kAtd61Length, 6)));
  file.add(Block("TMMbckup").data(patternData(lengths.tmmbckup, 7)));
  file.add(Block("ATDfrigi").data(patternData(lengths.atdfrigi, 8)));
  std::uint8_t seed = 0x41;
  for (Block& block : file.blocks()) markHeader(block, seed++);
  file.block("ATDbckup").tag(0x90, 0x20, 0x50);
  file.formatId(6, 1).versionText("61.0");
  // Bytes 50..53: two ordinary bytes, the compression mark, one more.
  file.compressionMark(50, 0x50).compressionMark(51, 0x51).compressionMark(52, compressionMark);
  file.compressionMark(53, 0x53);
  return file;
}

// ---- The destination, block by block as format 7.0 lays it out.

Bytes renumbered(Bytes data) {
  for (std::size_t r = 0; r < data.size() / kRecord; ++r) {
    shiftWordIfNonzero(data, r * kRecord + 134);
    for (std::size_t j = 0; j < 34; ++j) shiftWordIfInRange(data, r * kRecord + 148 + 6 * j);
  }
  return data;
}

struct TmxltOut {
  Bytes data;            // before renumbering
  bool created = false;  // a header made from nothing rather than the source's
};
using Tmxlt = std::array<TmxltOut, 4>;

const Bytes& dataOf(const BlockFile& file, const std::string& name) {
  for (const Block& block : file.blocks())
    if (block.name() == name) return block.dataBytes();
  throw std::out_of_range("no block " + name);
}

// Source blocks that fill in order: all their records, 100 to TMxlt1, 100 to TMxlt2, the rest
// to TMxlt3; new TMxlt3 and TMxlt4 headers when TMxlt1 to TMxlt3 were full.
Tmxlt repacked(const BlockFile& source) {
  Bytes records;
  bool created = true;
  for (std::size_t i = 0; i < 4; ++i) {
    const Bytes& data = dataOf(source, kTmxltNames[i]);
    records.insert(records.end(), data.begin(), data.end());
    if (i < 3) created = created && data.size() == kFull;
  }
  const auto part = [&](std::size_t from, std::size_t to) {
    from = std::min(from, records.size());
    to = std::min(to, records.size());
    return Bytes(records.begin() + static_cast<std::ptrdiff_t>(from),
                 records.begin() + static_cast<std::ptrdiff_t>(to));
  };
  return {{{part(0, kCapacity)},
           {part(kCapacity, 2 * kCapacity)},
           {part(2 * kCapacity, records.size()), created},
           {{}, created}}};
}

BlockFile expectedFile(BlockFile source, const Tmxlt& tmxlt, bool compressed = false) {
  const std::array<std::uint8_t, 3> tags[] = {
      {0x94, 0x9C, 0xB4}, {0x95, 0x26, 0xFC}, {0x93, 0x01, 0xC4}, {0x93, 0x8C, 0x0C},
      {0x92, 0xB5, 0xBC}, {0x90, 0x20, 0x50}, {0x95, 0xB3, 0x9C}, {0x92, 0x37, 0x48},
  };
  BlockFile out;
  for (std::size_t i = 0; i < source.blocks().size(); ++i) {
    const Block& from = source.blocks()[i];
    Block block = from;
    block.tag(tags[i][0], tags[i][1], tags[i][2]).fill(0).junkAfter({});
    const std::size_t length = from.dataBytes().size();
    if (i < 4) {
      if (tmxlt[i].created) block = Block(kTmxltNames[i] + std::string("  "));
      block.tag(tags[i][0], tags[i][1], tags[i][2]).data(renumbered(tmxlt[i].data));
    } else if (from.name() == "TMbckup") {
      block.data(compressed ? Bytes{} : from.dataBytes())
          .length(static_cast<std::uint16_t>(length));
    } else if (from.name() == "ATDbckup") {
      Bytes read = from.dataBytes();
      read.push_back(0);  // the first fill byte
      Bytes data = expectedAtdbckup70(read);
      block.data(data).length(kAtd70HeaderLength);
    } else if (from.name() == "TMMbckup") {
      Bytes data = compressed ? Bytes{} : from.dataBytes();
      if (data.size() < 403) data.resize(403, 0);
      block.data(data).length(403);
    } else {
      block.data({from.dataBytes().empty() ? std::uint8_t{0xFF} : from.dataBytes()[0]}).length(1);
    }
    out.add(block);
  }
  // The fileHeader: byte 50 becomes 0, bytes 50..52 move to 51..53, format 7.0, bytes 56..67 0.
  const auto header = source.fileHeader().header();
  Block& first = out.fileHeader();
  first.headerByte(50, 0).headerByte(51, header[50]).headerByte(52, header[51]);
  first.headerByte(53, header[52]).headerByte(54, 7).headerByte(55, 0);
  for (std::size_t i = 56; i <= 67; ++i) first.headerByte(i, 0);
  return out;
}

std::size_t lengthAt(const Bytes& file, std::size_t header) {
  return static_cast<std::size_t>(file.at(header + 4) << 8 | file.at(header + 5));
}

class Cnvrt70Test : public WorkDirTest {
 protected:
  // Converts `source`; expects success and yields the destination.
  Bytes convert(const BlockFile& source) {
    source.writeTo("src.bin");
    EXPECT_EQ(cnvrt70("src.bin", "dst.bin", 0), 0);
    EXPECT_FALSE(exists("src.bin"));
    return readFile("dst.bin");
  }
};

TEST_F(Cnvrt70Test, ConvertsAFormat61Source) {
  const BlockFile source = sourceFile({.tmxlt = {kFull, kFull, kFull, 16 * kRecord}});
  const Bytes out = convert(source);
  EXPECT_EQ(out, expectedFile(source, repacked(source)).bytes());

  // The points the layout names.
  EXPECT_EQ(out[50], 0);
  EXPECT_EQ(out[51], 0x50);
  EXPECT_EQ(out[52], 0x51);
  EXPECT_EQ(out[53], 0);  // the compression mark
  EXPECT_EQ(out[54], 7);
  EXPECT_EQ(out[55], 0);
  EXPECT_TRUE(
      std::all_of(out.begin() + 56, out.begin() + 68, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(lengthAt(out, 0), 35400u);
  EXPECT_EQ(lengthAt(out, headerOffset(out, "TMxlt2")), 35400u);  // 28 + 64 + 8 records
  EXPECT_EQ(lengthAt(out, headerOffset(out, "TMxlt3  ")), 2832u);
  EXPECT_EQ(lengthAt(out, headerOffset(out, "TMxlt4  ")), 0u);
  const std::size_t atd = headerOffset(out, "ATDbckup");
  EXPECT_EQ(headerOffset(out, "TMMbckup") - atd - 128, 1070u * 128);
}

TEST_F(Cnvrt70Test, RepacksTheRecordsOfEveryFillOfTheSourceBlocks) {
  struct Case {
    const char* name;
    Lengths lengths;
  };
  const Case cases[] = {
      {"no records", {}},
      {"TMxlt1 with a partial last record", {.tmxlt = {kFull - 1}}},
      {"TMxlt1 full", {.tmxlt = {kFull}}},
      {"all of TMxlt2 joins TMxlt1", {.tmxlt = {kFull, 36 * kRecord}}},
      {"one byte of TMxlt2 stays", {.tmxlt = {kFull, 36 * kRecord + 1}}},
      {"TMxlt3 not full", {.tmxlt = {kFull, kFull, 10 * kRecord}}},
      {"TMxlt3 full, TMxlt4 empty", {.tmxlt = {kFull, kFull, kFull}}},
      {"8 records of TMxlt4 complete TMxlt2", {.tmxlt = {kFull, kFull, kFull, 8 * kRecord}}},
      {"9 records of TMxlt4", {.tmxlt = {kFull, kFull, kFull, 9 * kRecord}}},
      {"every block full", {.tmxlt = {kFull, kFull, kFull, kFull}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockFile source = sourceFile(c.lengths);
    EXPECT_EQ(convert(source), expectedFile(source, repacked(source)).bytes());
  }
}

TEST_F(Cnvrt70Test, KeepsRecordsThatStandBehindABlockThatIsNotFull) {
  // Such records cannot come from format 6.1; each block keeps its own records and length.
  struct Case {
    const char* name;
    Lengths lengths;
    Tmxlt (*expected)(const Bytes (&data)[4]);
  };
  const Case cases[] = {
      {"behind TMxlt1",
       {.tmxlt = {10 * kRecord, 3 * kRecord, 0, kRecord}},
       [](const Bytes(&d)[4]) {
         return Tmxlt{{{d[0]}, {d[1]}, {d[2]}, {d[3]}}};
       }},
      {"behind TMxlt2, which joins TMxlt1",
       {.tmxlt = {kFull, 10 * kRecord, 2 * kRecord, kRecord}},
       [](const Bytes(&d)[4]) {
         Bytes first = d[0];
         first.insert(first.end(), d[1].begin(), d[1].end());
         return Tmxlt{{{first}, {}, {d[2]}, {d[3]}}};
       }},
      {"behind TMxlt3",
       {.tmxlt = {kFull, kFull, 10 * kRecord, 2 * kRecord}},
       [](const Bytes(&d)[4]) {
         Bytes first = d[0];
         first.insert(first.end(), d[1].begin(), d[1].begin() + 36 * kRecord);
         Bytes second(d[1].begin() + 36 * kRecord, d[1].end());
         second.insert(second.end(), d[2].begin(), d[2].end());
         return Tmxlt{{{first}, {second}, {}, {d[3]}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockFile source = sourceFile(c.lengths);
    const Bytes data[4] = {source.block("TMxlt1").dataBytes(), source.block("TMxlt2").dataBytes(),
                           source.block("TMxlt3").dataBytes(), source.block("TMxlt4").dataBytes()};
    EXPECT_EQ(convert(source), expectedFile(source, c.expected(data)).bytes());
  }
}

TEST_F(Cnvrt70Test, FindsEachBlockByNamePastJunk) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    const Lengths lengths = full ? Lengths{.tmxlt = {kFull, kFull, 300}} : Lengths{.tmxlt = {100}};
    BlockFile source = sourceFile(lengths);
    for (const char* name : {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4", "TMbckup", "TMMbckup"})
      source.block(name).junkAfter(Bytes(45, 0x99));
    source.leading(Bytes(7, 0x98));
    EXPECT_EQ(convert(source), expectedFile(source, repacked(source)).bytes());
  }
}

TEST_F(Cnvrt70Test, ACompressedSourceKeepsNoTmbckupOrTmmbckupData) {
  const BlockFile source = sourceFile({.tmxlt = {kFull, 40 * kRecord}}, 1);
  const Bytes out = convert(source);
  EXPECT_EQ(out, expectedFile(source, repacked(source), true).bytes());
  EXPECT_EQ(out[53], 1);
  // TMbckup's header keeps its length of 500 over no data; TMMbckup holds 403 zeros.
  const std::size_t tmbckup = headerOffset(out, "TMbckup");
  EXPECT_EQ(lengthAt(out, tmbckup), 500u);
  EXPECT_EQ(headerOffset(out, "ATDbckup"), tmbckup + 128);
}

TEST_F(Cnvrt70Test, TmmbckupIsWidenedTo403Bytes) {
  struct Case {
    std::size_t length;
    std::size_t records;  // data records after the header
  };
  // 260 bytes get 143 zeros and 109 fill bytes; 500 keep all their bytes and 12 fill bytes.
  const Case cases[] = {{0, 4}, {260, 4}, {403, 4}, {500, 4}, {600, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const BlockFile source = sourceFile({.tmmbckup = c.length});
    const Bytes out = convert(source);
    EXPECT_EQ(out, expectedFile(source, repacked(source)).bytes());
    const std::size_t tmmbckup = headerOffset(out, "TMMbckup");
    EXPECT_EQ(lengthAt(out, tmmbckup), 403u);
    EXPECT_EQ(headerOffset(out, "ATDfrigi") - tmmbckup - 128, c.records * 128);
  }
}

TEST_F(Cnvrt70Test, AtdfrigiKeepsOneByteOfAnyLength) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    const BlockFile source = sourceFile({.atdfrigi = length});
    const Bytes out = convert(source);
    EXPECT_EQ(out, expectedFile(source, repacked(source)).bytes());
    EXPECT_EQ(out.size() - headerOffset(out, "ATDfrigi"), 256u);
  }
}

TEST_F(Cnvrt70Test, FailuresLeaveTheSourceInPlace) {
  const Lengths full{.tmxlt = {kFull, kFull, kFull, kFull}};
  const Bytes good = sourceFile(full).bytes();
  const auto cut = [&](const std::string& name, std::size_t into) {
    return cutAfterHeader(good, name, into);
  };
  const auto withLength = [&](const char* name, std::size_t length) {
    BlockFile file = sourceFile(full);
    file.block(name).length(static_cast<std::uint16_t>(length));
    return file.bytes();
  };
  expectFailuresKeepTheSource(
      cnvrt70, 0,
      {
          {"no block name at all", patternData(500)},
          {"no TMxlt3", sourceFile(full).without("TMxlt3").bytes()},
          {"no TMxlt4", sourceFile(full).without("TMxlt4").bytes()},
          {"no TMxlt4 behind a TMxlt1 that is not full", sourceFile({}).without("TMxlt4").bytes()},
          {"no TMbckup", sourceFile(full).without("TMbckup").bytes()},
          {"no ATDfrigi", sourceFile(full).without("ATDfrigi").bytes()},
          {"the file ends inside the fileHeader", Bytes(good.begin(), good.begin() + 100)},
          {"the file ends inside TMxlt1's data", Bytes(good.begin(), good.begin() + 128 + 20000)},
          {"the file ends inside the TMxlt3 header", cut("TMxlt3", 60)},
          {"the file ends inside TMxlt4's data", cut("TMxlt4", 128 + 3000)},
          {"the file ends inside the ATDfrigi header", cut("ATDfrigi", 100)},
          {"TMxlt1 longer than 64 records", withLength("TMxlt1", kFull + 1)},
          {"TMxlt2 longer than 64 records", withLength("TMxlt2", 0xFFFF)},
          {"TMxlt3 longer than 64 records", withLength("TMxlt3", kFull + kRecord)},
          {"TMxlt4 longer than 64 records", withLength("TMxlt4", kFull + 1)},
      });
}

TEST_F(Cnvrt70Test, RefusesFilesItCannotUse) {
  expectRefusals(cnvrt70, 0, sourceFile({}).bytes());
  // A source that the full disk stops late, after TMxlt records were repacked.
  expectRefusals(cnvrt70, 0, sourceFile({.tmxlt = {kFull, kFull, kFull, kFull}}).bytes());
}

}  // namespace
}  // namespace convert::test
