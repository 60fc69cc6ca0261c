#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "convert/convert.h"
#include "work_dir.h"

namespace convert::test {
namespace {

using Header = std::array<std::uint8_t, 128>;

// The 16 numbers of the ATDbckup digit fields, at work-file offsets 18998..19029.
constexpr std::array<std::uint16_t, 16> kNumbers = {
    0xFFFF, 1234, 12345, 0, 9, 65534, 10000, 999, 1, 20, 300, 4000, 0xFFFE, 7, 0xFFFF, 42};

Bytes workAtdbckup() {
  Bytes data = patternData(116909, 6);
  for (std::size_t i = 0; i < kNumbers.size(); ++i) {
    data[18998 + 2 * i] = static_cast<std::uint8_t>(kNumbers[i] >> 8);
    data[18999 + 2 * i] = static_cast<std::uint8_t>(kNumbers[i]);
  }
  return data;
}

// "cnvrt3.0" as cnvrt3 leaves it: fill 0xBB, TMbckup's name at header byte 7, ATDbckup's length
// 0xC99C over 116909 bytes, TMMbckup announcing 260 of its 261 bytes, ATDfrigi of length 0.
BlockFile workFile() {
  const std::pair<const char*, std::size_t> blocks[] = {
      {"TMxlt1", 708},    {"TMxlt2", 0},        {"TMxlt3", 354},   {"TMxlt4", 256},
      {"TMbckup", 19457}, {"ATDbckup", 116909}, {"TMMbckup", 261}, {"ATDfrigi", 1},
  };
  BlockFile file;
  std::uint8_t seed = 1;
  for (const auto& [name, size] : blocks) {
    Block block(name);
    block.data(patternData(size, seed)).fill(0xBB).lead(static_cast<std::uint8_t>(0x40 + seed));
    block.headerByte(6, static_cast<std::uint8_t>(0x90 + seed)).headerByte(7, 0x9F);
    for (std::size_t i = 16; i < 128; ++i)
      block.headerByte(i, static_cast<std::uint8_t>(0x80 + (i * 5 + seed) % 0x7F));
    file.add(std::move(block));
    ++seed;
  }
  Block& tmbckup = file.block("TMbckup");
  const std::string name = "TMbckup";
  for (std::size_t i = 0; i < name.size(); ++i)
    tmbckup.headerByte(7 + i, static_cast<std::uint8_t>(name[i]));
  tmbckup.headerByte(14, 0x8E);
  file.block("ATDbckup").data(workAtdbckup()).length(0xC99C);
  file.block("TMMbckup").length(260);
  file.block("ATDfrigi").length(0);
  return file;
}

// ---- The finished file, block by block as format 3.0 lays it out.

Bytes digitField(std::uint16_t number) {
  if (number == 0xFFFF) return Bytes(11, 15);
  Bytes field{static_cast<std::uint8_t>(number / 1000),
              static_cast<std::uint8_t>(number / 100 % 10),
              static_cast<std::uint8_t>(number / 10 % 10), static_cast<std::uint8_t>(number % 10)};
  field.resize(11, 15);
  return field;
}

// The 119964 bytes that the rebuild writes, by output offset.
Bytes finishedAtdbckup(const Bytes& w) {
  Bytes out(119964, 0);
  std::size_t o = 0;
  const auto copy = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last; ++i) out.at(o++) = w.at(i);
  };
  const auto bytes = [&](const Bytes& values) {
    for (const std::uint8_t value : values) out.at(o++) = value;
  };
  copy(0, 18996);
  for (std::size_t i = 0; i < 16; ++i)
    bytes(digitField(static_cast<std::uint16_t>(w[18998 + 2 * i] << 8 | w[18999 + 2 * i])));
  EXPECT_EQ(o, 19173u);
  bytes({4, 0, 0, 0, 0xA1, 0xA1, 0xAA, 0, 0xAA, 0xAA, 0xA2, 1, 1});
  copy(19032, 26791);
  EXPECT_EQ(o, 26946u);
  bytes({3, 0, 0xA2, 0xAA});
  o += 80;  // zeros
  bytes({0x55});
  copy(26793, 27671);
  EXPECT_EQ(o, 27910u);
  bytes({0, 0});
  copy(27672, 116908);
  EXPECT_EQ(o, 117149u);
  // 2815 zeros to the end, but for nine bytes.
  o = 119954;
  bytes({5, 24, 24, 10, 10, 10, 10, 5, 5});
  return out;
}

void appendBlock(Bytes& out, const Header& header, const Bytes& data) {
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  for (std::size_t n = data.size(); n % 128 != 0; ++n) out.push_back(0xBB);
}

Bytes finishedFile(const BlockFile& work) {
  Bytes out;
  for (const Block& block : work.blocks()) {
    const Header w = block.header();
    Header header = w;
    header[0] = 0;
    Bytes data = block.dataBytes();
    if (block.name() == "TMbckup") {
      header.fill(0);
      std::copy(w.begin() + 1, w.begin() + 6, header.begin() + 1);
      std::copy(w.begin() + 7, w.begin() + 127, header.begin() + 8);
    } else if (block.name() == "ATDbckup") {
      header[4] = 0xD4;
      header[5] = 0x9B;
      data = finishedAtdbckup(data);
    } else if (block.name() == "TMMbckup") {
      // Its 384-byte region and the ATDfrigi block, whose length becomes 1.
      Bytes region;
      block.appendTo(region);
      work.blocks().back().appendTo(region);
      data.assign(region.begin() + 128, region.end());
      data.at(389) = 1;
      appendBlock(out, header, data);
      break;
    }
    appendBlock(out, header, data);
  }
  return out;
}

std::size_t nameOffset(const Bytes& file, const std::string& name) {
  return static_cast<std::size_t>(std::search(file.begin(), file.end(), name.begin(), name.end()) -
                                  file.begin());
}

class Algn3Test : public WorkDirTest {};

TEST_F(Algn3Test, FinishesTheWorkFile) {
  const BlockFile work = workFile();
  work.writeTo("cnvrt3.0");
  writeFile("out.bin", Bytes(300000, 0x33));  // replaced, not patched
  EXPECT_EQ(algn3("out.bin"), 0);
  EXPECT_EQ(files(), std::vector<std::string>{"out.bin"});
  const Bytes out = readFile("out.bin");
  EXPECT_EQ(out, finishedFile(work));

  // The points the layout names.
  const std::size_t tmb = nameOffset(out, "TMbckup") - 8;
  EXPECT_EQ(out[tmb + 6], 0);
  EXPECT_EQ(out[tmb + 7], 0);
  EXPECT_EQ(nameOffset(out, "TMxlt3") - nameOffset(out, "TMxlt2"), 128u);  // length 0
  const std::size_t atd = nameOffset(out, "ATDbckup") - 8;
  EXPECT_EQ(out[atd + 4], 0xD4);
  EXPECT_EQ(out[atd + 5], 0x9B);
  EXPECT_EQ(nameOffset(out, "TMMbckup") - 8 - atd - 128, 938u * 128);
  const auto field = [&](std::size_t i) {
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(atd + 128 + 18997 + 11 * i);
    return Bytes(from, from + 11);
  };
  EXPECT_EQ(field(0), Bytes(11, 15));  // 0xFFFF
  EXPECT_EQ(field(1), (Bytes{1, 2, 3, 4, 15, 15, 15, 15, 15, 15, 15}));
  EXPECT_EQ(field(2), (Bytes{12, 3, 4, 5, 15, 15, 15, 15, 15, 15, 15}));
  const std::size_t frigi = nameOffset(out, "ATDfrigi") - 8;
  EXPECT_EQ(out[frigi + 4], 0);
  EXPECT_EQ(out[frigi + 5], 1);
  EXPECT_EQ(out.size(), frigi + 256);
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(frigi + 129), out.end(),
                          [](std::uint8_t b) { return b == 0xBB; }));
  // Every header but ATDfrigi's leads with 0.
  for (const char* name :
       {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4", "TMbckup", "ATDbckup", "TMMbckup"})
    EXPECT_EQ(out[nameOffset(out, name) - 8], 0) << name;
  EXPECT_EQ(out[frigi], work.blocks().back().header()[0]);
}

TEST_F(Algn3Test, TheSearchResumesAfterTheByteReadAhead) {
  // A false TMxlt2 name directly after TMxlt1's data: the copy has read its first letter, so the
  // search finds the real header after it.
  BlockFile work = workFile();
  Bytes junk{'T', 'M', 'x', 'l', 't', '2'};
  junk.resize(60, 0xBB);
  work.block("TMxlt1").data(patternData(200, 1)).noFill().junkAfter(junk);
  work.writeTo("cnvrt3.0");
  EXPECT_EQ(algn3("out.bin"), 0);
  EXPECT_EQ(readFile("out.bin"), finishedFile(work));
}

TEST_F(Algn3Test, ConvertsInTwoStagesLeavingNoWorkFile) {
  const std::pair<const char*, std::size_t> blocks[] = {
      {"TMxlt1", 1000},   {"TMxlt2", 800},      {"TMxlt3", 0},     {"TMxlt4", 400},
      {"TMbckup", 21847}, {"ATDbckup", 117643}, {"TMMbckup", 300}, {"ATDfrigi", 40}};
  BlockFile source;
  std::uint8_t seed = 1;
  for (const auto& [name, size] : blocks) {
    source.add(
        Block(name).data(patternData(size, seed)).lead(static_cast<std::uint8_t>(0x60 + seed)));
    ++seed;
  }
  source.block("TMbckup").headerByte(6, 0x66).headerByte(7, 0x77).headerByte(100, 0xA5);
  source.formatId(2, 0).versionText("51.0");
  writeFile("decomp.0", source.bytes());
  writeFile("tm_data.c", Bytes{'0', 'x', '0', ' ', '0', 'x', '0', ' ', '3', '5', '4', '\n'});
  useRemapDirectory(dir());

  EXPECT_EQ(cnvrt3(1), 0);
  EXPECT_EQ(algn3("finished.bin"), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"finished.bin", "tm_data.c"}));
  EXPECT_EQ(ck_fmid("finished.bin"), 0x30);
  const Bytes out = readFile("finished.bin");
  for (const char* name :
       {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4", "TMbckup", "ATDbckup", "TMMbckup"})
    EXPECT_EQ(out[nameOffset(out, name) - 8], 0) << name;
  EXPECT_EQ(out[nameOffset(out, "ATDfrigi") - 8], source.block("ATDfrigi").header()[0]);
  // The TMbckup header is back in its usual layout, bytes 6 and 7 cleared.
  const std::size_t tmb = nameOffset(out, "TMbckup") - 8;
  const Header sourceHeader = source.block("TMbckup").header();
  EXPECT_EQ(out[tmb + 6], 0);
  EXPECT_EQ(out[tmb + 7], 0);
  EXPECT_TRUE(std::equal(sourceHeader.begin() + 8, sourceHeader.end(),
                         out.begin() + static_cast<std::ptrdiff_t>(tmb + 8)));
  EXPECT_EQ(out[tmb + 4], 0x4C);
  EXPECT_EQ(out[tmb + 5], 0x01);
  // Its data starts with the source's first two bytes and two zeros.
  const Bytes& tmbData = source.block("TMbckup").dataBytes();
  EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(tmb + 128),
                  out.begin() + static_cast<std::ptrdiff_t>(tmb + 132)),
            (Bytes{tmbData[0], tmbData[1], 0, 0}));
  // TMxlt1 keeps one 354-byte unit.
  EXPECT_EQ(out[4], 0x01);
  EXPECT_EQ(out[5], 0x62);
  const std::size_t frigi = nameOffset(out, "ATDfrigi") - 8;
  EXPECT_EQ(out[frigi + 5], 1);
  EXPECT_EQ(out.size(), frigi + 256);
}

TEST_F(Algn3Test, RefusesItsOwnWorkFile) {
  const Bytes work = workFile().bytes();
  writeFile("cnvrt3.0", work);
  std::filesystem::create_hard_link("cnvrt3.0", "link.bin");
  for (const char* path : {"cnvrt3.0", "./cnvrt3.0", "link.bin"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(algn3(path), 0);
    EXPECT_EQ(readFile("cnvrt3.0"), work);
  }
}

TEST_F(Algn3Test, FailuresKeepTheWorkFile) {
  // No work file: nothing is created.
  EXPECT_EQ(algn3("out.bin"), 0);
  EXPECT_TRUE(files().empty());

  // The work file ends before TMMbckup: the output holds what was written.
  const Bytes cut = workFile().without("TMMbckup").without("ATDfrigi").bytes();
  writeFile("cnvrt3.0", cut);
  EXPECT_EQ(algn3("out.bin"), 0);
  EXPECT_EQ(readFile("cnvrt3.0"), cut);
  EXPECT_GT(readFile("out.bin").size(), 119964u);

  // The output cannot be written.
  const Bytes work = workFile().bytes();
  writeFile("cnvrt3.0", work);
  std::filesystem::create_directory("dir");
  std::vector<const char*> paths = {"no/such/dir/out.bin", "dir"};
  if (exists("/dev/full")) paths.push_back("/dev/full");
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(algn3(path), 0);
    EXPECT_EQ(readFile("cnvrt3.0"), work);
  }
}

}  // namespace
}  // namespace convert::test
