#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "remap_file.h"
#include "work_dir.h"

namespace convert::test {
namespace {

struct Triple {
  std::uint32_t source, destination, count;
};
using List = std::vector<Triple>;
using Header = std::array<std::uint8_t, 128>;

// ---- The remap file.

std::string remapText(const List& list) {
  std::string text;
  for (const Triple& t : list) {
    char line[64];
    std::snprintf(line, sizeof line, "0x%x 0x%x %u\n", t.source, t.destination, t.count);
    text += line;
  }
  return text;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

// 18500 bytes written from 18210 read, then one more copy that TMxlt1's read limit holds back
// and that would take it past the next 354-byte unit.
const List kTmData = {{0, 0, 100},       {104, 100, 200},     {310, 354, 400},
                      {800, 1000, 9000}, {9810, 10100, 8400}, {18220, 18600, 200}};

// ---- The source.

BlockFile sourceFile(std::uint8_t compressionMark = 0,
                     std::array<std::size_t, 4> tmxltLengths = {18213, 700, 0, 300}) {
  const std::pair<const char*, std::size_t> blocks[] = {
      {"TMxlt1", tmxltLengths[0]}, {"TMxlt2", tmxltLengths[1]},
      {"TMxlt3", tmxltLengths[2]}, {"TMxlt4", tmxltLengths[3]},
      {"TMbckup", 21847},          {"ATDbckup", 117643},
      {"TMMbckup", 300},           {"ATDfrigi", 40},
  };
  BlockFile file;
  std::uint8_t seed = 1;
  for (const auto& [name, size] : blocks) {
    Block block(name);
    block.data(patternData(size, seed)).lead(static_cast<std::uint8_t>(0x40 + seed));
    // Header bytes that no stamp names, distinct per block and never a letter.
    for (const std::size_t i : {std::size_t{6}, std::size_t{7}})
      block.headerByte(i, static_cast<std::uint8_t>(0x90 + i + seed));
    for (std::size_t i = 16; i < 128; ++i)
      block.headerByte(i, static_cast<std::uint8_t>(0x80 + (i * 7 + seed) % 0x7F));
    file.add(std::move(block));
    ++seed;
  }
  return file.compressionMark(52, compressionMark);
}

// ---- The work file "cnvrt3.0", copy by copy as the first stage of format 3.0 lays it out.

List tmbckupList() {
  List list{{0, 0, 2}};
  for (std::uint32_t k = 0; k < 1200; ++k) list.push_back({2 + 16 * k, 4 + 14 * k, 14});
  list.insert(list.end(), {{19202, 16804, 2},
                           {19204, 16808, 2602},
                           {21806, 19412, 5},
                           {21812, 19420, 17},
                           {21830, 19440, 18}});
  return list;
}

List atdbckupList() {
  List list{{0, 0, 1}, {2, 4, 321}, {324, 326, 5161}, {5486, 5488, 2737}, {8224, 8226, 2151}};
  // n copies of c bytes, source and destination offsets advancing by ss and ds.
  const auto copies = [&](std::uint32_t s, std::uint32_t d, std::uint32_t n, std::uint32_t c,
                          std::uint32_t ss, std::uint32_t ds) {
    for (std::uint32_t i = 0; i < n; ++i) list.push_back({s + i * ss, d + i * ds, c});
  };
  const auto pattern = [&](std::uint32_t x, std::uint32_t y, bool lastCopy) {
    list.push_back({x, y, 2});
    copies(x + 4, y + 2, 6, 15, 16, 16);
    list.push_back({x + 100, y + 98, 2});
    copies(x + 104, y + 100, 6, 15, 16, 16);
    list.push_back({x + 200, y + 196, 1});
    if (lastCopy) list.push_back({x + 204, y + 198, 301});
  };
  for (std::uint32_t k = 0; k < 15; ++k) pattern(10378 + 508 * k, 10378 + 500 * k, true);
  for (std::uint32_t k = 0; k < 3; ++k) pattern(17998 + 204 * k, 17878 + 198 * k, false);
  list.insert(list.end(), {{18610, 18472, 15},
                           {18626, 18488, 1},
                           {18630, 18490, 23},
                           {18654, 18514, 1},
                           {18658, 18516, 409},
                           {19070, 18925, 72},
                           {19142, 18998, 5117},
                           {24260, 24116, 2471}});
  copies(26734, 26588, 17, 10, 12, 10);
  copies(26938, 26758, 3, 6, 8, 6);
  copies(26962, 26776, 2, 17, 20, 18);
  list.insert(list.end(), {{27000, 26812, 859}, {27859, 27672, 329}, {28188, 28004, 25}});
  copies(28216, 28030, 255, 5, 8, 6);
  list.push_back({30256, 29560, 47});
  copies(30304, 29608, 130, 27, 28, 28);
  list.insert(
      list.end(),
      {{33944, 33248, 1}, {33945, 33250, 255}, {34200, 33508, 65536}, {99736, 99044, 17202}});
  copies(116938, 116248, 16, 10, 12, 10);
  copies(117130, 116408, 4, 5, 8, 5);
  list.push_back({117162, 116428, 481});
  return list;
}

std::vector<std::uint32_t> fullRecordFieldEnds() {
  std::vector<std::uint32_t> ends;
  for (std::uint32_t k = 0; k < 15; ++k)
    for (std::uint32_t j = 0; j < 6; ++j) {
      ends.push_back(10378 + 500 * k + 17 + 16 * j);
      ends.push_back(10378 + 500 * k + 115 + 16 * j);
    }
  return ends;
}

std::vector<std::uint32_t> atdMarks() {
  std::vector<std::uint32_t> marks = fullRecordFieldEnds();
  for (std::uint32_t k = 0; k < 15; ++k) {
    marks.push_back(10378 + 500 * k - 1);
    marks.push_back(10378 + 500 * k + 197);
  }
  marks.push_back(17877);
  for (std::uint32_t k = 0; k < 3; ++k)
    for (std::uint32_t j = 0; j < 6; ++j) {
      marks.push_back(17878 + 198 * k + 17 + 16 * j);
      marks.push_back(17878 + 198 * k + 115 + 16 * j);
    }
  marks.insert(marks.end(), {11425, 11507, 11523, 11539, 11968, 11973, 12393, 12473, 12973, 16477,
                             16495, 16511, 16527, 16543, 16559, 16593, 17511, 17909});
  return marks;
}

std::uint8_t at(const Bytes& file, std::size_t offset) {
  return offset < file.size() ? file[offset] : std::uint8_t{0xFF};  // read past the end
}

std::size_t nameOffset(const Bytes& file, const std::string& name, std::size_t from = 0) {
  const auto it = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(),
                              name.begin(), name.end());
  return static_cast<std::size_t>(it - file.begin());
}

Header headerFrom(const Bytes& file, std::size_t offset) {
  Header header;
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = at(file, offset + i);
  return header;
}

std::uint16_t lengthAt(const Bytes& file, std::size_t offset) {
  return static_cast<std::uint16_t>(at(file, offset) << 8 | at(file, offset + 1));
}

constexpr std::uint32_t kNoLimit = 0xFFFFFFFF;

// The remap of one block whose data starts at `from`: passes stop once `readLimit` bytes were
// read; copying stops at `stopAt` bytes read.
Bytes remap(const Bytes& file, std::size_t from, const List& list, std::uint32_t readLimit,
            std::uint32_t stopAt = kNoLimit) {
  Bytes out;
  std::uint32_t read = 0;
  std::optional<Triple> before;
  for (const Triple& t : list) {
    if (read >= readLimit) break;
    if (before) {
      const std::uint32_t destinationEnd = before->destination + before->count;
      const std::uint32_t sourceEnd = before->source + before->count;
      if (destinationEnd < t.destination) out.resize(out.size() + t.destination - destinationEnd);
      if (sourceEnd < t.source) read += t.source - sourceEnd;
    }
    for (std::uint32_t i = 0; i < t.count && read < stopAt; ++i)
      out.push_back(at(file, from + read++));
    before = t;
  }
  return out;
}

void appendBlock(Bytes& out, Header header, std::array<std::uint8_t, 3> tag, std::uint16_t length,
                 const Bytes& data) {
  std::copy(tag.begin(), tag.end(), header.begin() + 1);
  header[4] = static_cast<std::uint8_t>(length >> 8);
  header[5] = static_cast<std::uint8_t>(length);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  for (std::size_t n = data.size(); n % 128 != 0; ++n) out.push_back(0xBB);
}

constexpr std::array<std::array<std::uint8_t, 3>, 8> kTags{{{0x93, 0x03, 0x7C},
                                                            {0x93, 0x5B, 0xFC},
                                                            {0x92, 0x53, 0xDC},
                                                            {0x92, 0xAC, 0x5C},
                                                            {0x92, 0x07, 0xD4},
                                                            {0x90, 0x20, 0x50},
                                                            {0x93, 0xB5, 0x7C},
                                                            {0x91, 0xE9, 0xEE}}};

// "cnvrt3.0" for the source `src` when the remap file yields `tmData` (nothing when there is no
// usable file).
Bytes expectedWorkFile(const Bytes& src, const std::optional<List>& tmData) {
  const bool limits = src.at(52) == 0;
  Bytes out;
  std::size_t h = 0;
  const auto find = [&](const std::string& name) { h = nameOffset(src, name, h) - 8; };

  const char* tmxlt[] = {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"};
  for (std::size_t i = 0; i < 4; ++i) {
    find(tmxlt[i]);
    Header header = headerFrom(src, h);
    const std::uint16_t length = lengthAt(src, h + 4);
    if (i == 0) {
      header[54] = 3;
      header[55] = 0;
      for (std::size_t k = 56; k < 68; ++k) header[k] = 0;
      for (std::size_t k = 0; k < 60; ++k) header[68 + k] = src.at(h + 57 + k);
    }
    Bytes data;
    if (length != 0 && tmData) {
      std::uint32_t limit = kNoLimit;
      if (limits) limit = i == 0 ? std::max<std::uint32_t>(length, 3) - 3 : length;
      data = remap(src, h + 128, *tmData, limit);
      data.resize(data.size() - data.size() % 354);
    }
    appendBlock(out, header, kTags[i], static_cast<std::uint16_t>(data.size()), data);
  }

  // TMbckup's header is taken from its byte 1 to the first data byte.
  find("TMbckup");
  Bytes data;
  if (lengthAt(src, h + 4) != 0) {
    const std::uint32_t limit = limits ? 21847 : kNoLimit;
    data = remap(src, h + 128, tmbckupList(), limit, limit);
  }
  appendBlock(out, headerFrom(src, h + 1), kTags[4], static_cast<std::uint16_t>(data.size()), data);

  find("ATDbckup");
  data.clear();
  const std::uint16_t atdLength = lengthAt(src, h + 4);
  if (atdLength != 0) {
    const std::uint32_t limit = limits ? 65536 + atdLength : kNoLimit;
    data = remap(src, h + 128, atdbckupList(), limit);
    for (const std::uint32_t mark : atdMarks()) data.at(mark) = 0xFF;
  }
  appendBlock(out, headerFrom(src, h), kTags[5], atdLength != 0 ? 0xC99C : 0, data);

  find("TMMbckup");
  Header header = headerFrom(src, h);
  header[0] = 0;
  data.clear();
  for (std::size_t i = 0; i < 258; ++i) data.push_back(at(src, h + 128 + i));
  data.insert(data.end(), 3, 0);
  appendBlock(out, header, kTags[6], 260, data);

  find("ATDfrigi");
  appendBlock(out, headerFrom(src, h), kTags[7], 0, {at(src, h + 128)});
  return out;
}

class Cnvrt3Test : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    useRemapDirectory(dir());  // never "/tm_data.c"
  }
  void writeRemapFile(const std::string& text) { writeText(dir() / "tm_data.c", text); }
};

TEST_F(Cnvrt3Test, WritesTheWorkFileUnderReadLimits) {
  const Bytes src = sourceFile().bytes();
  writeFile("decomp.0", src);
  writeRemapFile(remapText(kTmData));
  EXPECT_EQ(cnvrt3(1), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"cnvrt3.0", "tm_data.c"}));
  const Bytes out = readFile("cnvrt3.0");
  EXPECT_TRUE(sameBytes(out, expectedWorkFile(src, kTmData)));

  // The points the layout names. The file header:
  EXPECT_EQ(out[54], 3);
  EXPECT_EQ(out[55], 0);
  EXPECT_TRUE(
      std::all_of(out.begin() + 56, out.begin() + 68, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(out.begin() + 68, out.begin() + 128, src.begin() + 57));
  // TMxlt1 wrote 18500 bytes, cut to 52 units of 354, and 24 fill bytes.
  EXPECT_EQ(out[4], 0x47);
  EXPECT_EQ(out[5], 0xE8);
  EXPECT_EQ(nameOffset(out, "TMxlt2") - 8, 128u + 18408 + 24);
  // TMxlt3 has no data; TMxlt4's 300 bytes are cut to none.
  EXPECT_EQ(nameOffset(out, "TMxlt4") - nameOffset(out, "TMxlt3"), 128u);
  EXPECT_EQ(nameOffset(out, "TMbckup") - nameOffset(out, "TMxlt4"), 127u);
  // TMbckup: the name at header byte 7, the first data byte at 127, 19457 bytes.
  const std::size_t tmb = nameOffset(out, "TMbckup") - 7;
  EXPECT_EQ(out[tmb + 4], 0x4C);
  EXPECT_EQ(out[tmb + 5], 0x01);
  EXPECT_EQ(out[tmb + 127], src[nameOffset(src, "TMbckup") - 8 + 128]);
  // ATDbckup: its fixed length, 116909 bytes and 83 of fill, and the byte after every 15-byte
  // field of the full records marked.
  const std::size_t atd = nameOffset(out, "ATDbckup") - 8;
  EXPECT_EQ(out[atd + 4], 0xC9);
  EXPECT_EQ(out[atd + 5], 0x9C);
  EXPECT_EQ(nameOffset(out, "TMMbckup") - 8 - atd, 128u + 116909 + 83);
  for (const std::uint32_t end : fullRecordFieldEnds())
    EXPECT_EQ(out[atd + 128 + end], 0xFF) << end;
}

TEST_F(Cnvrt3Test, WithoutReadLimitsEveryListRunsThrough) {
  const Bytes src = sourceFile(1, {18500, 18500, 18500, 18500}).bytes();
  writeFile("decomp.0", src);
  writeRemapFile(remapText(kTmData));
  EXPECT_EQ(cnvrt3(1), 0);
  EXPECT_FALSE(exists("decomp.0"));
  const Bytes out = readFile("cnvrt3.0");
  EXPECT_TRUE(sameBytes(out, expectedWorkFile(src, kTmData)));
  // TMbckup copies all 18 bytes of its last triple.
  const std::size_t tmb = nameOffset(out, "TMbckup") - 7;
  EXPECT_EQ(out[tmb + 4], 0x4C);
  EXPECT_EQ(out[tmb + 5], 0x02);
}

TEST_F(Cnvrt3Test, ReadsAndDeletesTheChosenWorkFile) {
  const Bytes decompFile = sourceFile(0).bytes();
  const Bytes tempFile = sourceFile(0, {18213, 710, 300, 0}).bytes();
  writeRemapFile(remapText(kTmData));
  // Only the low byte of fromDecomp counts, as a signed character.
  for (const std::int32_t fromDecomp : {1, 257, -255, 0, 2, 256, -1}) {
    SCOPED_TRACE(fromDecomp);
    const bool readsDecomp = static_cast<std::int8_t>(fromDecomp) == 1;
    writeFile("decomp.0", decompFile);
    writeFile("temp.0", tempFile);
    EXPECT_EQ(cnvrt3(fromDecomp), 0);
    EXPECT_TRUE(sameBytes(readFile("cnvrt3.0"),
                          expectedWorkFile(readsDecomp ? decompFile : tempFile, kTmData)));
    EXPECT_EQ(exists("decomp.0"), !readsDecomp);
    EXPECT_EQ(exists("temp.0"), readsDecomp);
    if (readsDecomp)
      EXPECT_EQ(readFile("temp.0"), tempFile);
    else
      EXPECT_EQ(readFile("decomp.0"), decompFile);
  }
}

TEST_F(Cnvrt3Test, BlocksOfLengthZeroGetNoData) {
  struct Case {
    const char* name;
    BlockFile source;
    bool tmbckupData;
  };
  BlockFile noTmbckup = sourceFile();
  // Its own length is 0; the bytes one place further on (5 and 6) are not.
  noTmbckup.block("TMbckup").data({}).headerByte(6, 0x55);
  BlockFile lowByteZero = sourceFile();
  // 0x5600 bytes: the length's low byte and header byte 6 are 0.
  lowByteZero.block("TMbckup").data(patternData(0x5600, 5)).headerByte(6, 0);
  BlockFile noAtdbckup = sourceFile();
  noAtdbckup.block("ATDbckup").data({});
  std::vector<Case> cases;
  cases.push_back({"TMbckup of length 0", noTmbckup, false});
  cases.push_back({"TMbckup of length 0x5600", lowByteZero, true});
  cases.push_back({"ATDbckup of length 0", noAtdbckup, true});
  cases.push_back({"TMxlt blocks of length 0", sourceFile(0, {0, 0, 0, 0}), true});
  // TMxlt1's read limit, its length less 3, is then 0.
  cases.push_back({"TMxlt1 of 2 bytes", sourceFile(0, {2, 700, 0, 300}), true});
  writeRemapFile(remapText(kTmData));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes src = c.source.bytes();
    writeFile("temp.0", src);
    EXPECT_EQ(cnvrt3(0), 0);
    EXPECT_FALSE(exists("temp.0"));
    const Bytes out = readFile("cnvrt3.0");
    EXPECT_TRUE(sameBytes(out, expectedWorkFile(src, kTmData)));
    const std::size_t tmb = nameOffset(out, "TMbckup") - 7;
    EXPECT_EQ(lengthAt(out, tmb + 4), c.tmbckupData ? 19457 : 0);
  }
}

TEST_F(Cnvrt3Test, AtdbckupReadLimitStopsBetweenPasses) {
  // 34200 bytes above the bias: the limit is met exactly at the end of the 65536-byte copy.
  BlockFile source = sourceFile();
  source.block("ATDbckup").data(patternData(99736, 6));
  const Bytes src = source.bytes();
  writeFile("decomp.0", src);
  writeRemapFile(remapText(kTmData));
  EXPECT_EQ(cnvrt3(1), 0);
  const Bytes out = readFile("cnvrt3.0");
  EXPECT_TRUE(sameBytes(out, expectedWorkFile(src, kTmData)));
  const std::size_t atd = nameOffset(out, "ATDbckup") - 8;
  EXPECT_EQ(lengthAt(out, atd + 4), 0xC99C);
  EXPECT_EQ(nameOffset(out, "TMMbckup") - 8 - atd, 128u + 99044 + 28);
}

TEST_F(Cnvrt3Test, WithoutAUsableRemapFileTheTmxltBlocksGetNoData) {
  const Bytes src = sourceFile().bytes();
  struct Case {
    const char* name;
    void (*setUp)(const std::filesystem::path& dir);
  };
  const Case cases[] = {
      {"no file", [](const std::filesystem::path&) {}},
      {"an empty file", [](const std::filesystem::path& d) { writeText(d / "tm_data.c", ""); }},
      {"a directory",
       [](const std::filesystem::path& d) { std::filesystem::create_directory(d / "tm_data.c"); }},
      {"an endless device",
       [](const std::filesystem::path& d) {
         if (std::filesystem::exists("/dev/zero"))
           std::filesystem::create_symlink("/dev/zero", d / "tm_data.c");
       }},
      {"a missing directory",
       [](const std::filesystem::path& d) { useRemapDirectory(d / "missing"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir() / "tm_data.c");
    useRemapDirectory(dir());
    c.setUp(dir());
    writeFile("decomp.0", src);
    EXPECT_EQ(cnvrt3(1), 0);
    EXPECT_FALSE(exists("decomp.0"));
    EXPECT_TRUE(sameBytes(readFile("cnvrt3.0"), expectedWorkFile(src, std::nullopt)));
  }
}

TEST_F(Cnvrt3Test, TheRemapListEndsAtItsFirstBadLine) {
  const List good(kTmData.begin(), kTmData.begin() + 2);  // ends at 304 read, 300 written
  const List rest(kTmData.begin() + 2, kTmData.end());
  const std::string head = remapText(good);
  const std::string tail = remapText(rest);
  const auto join = [](List a, const List& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // 2370 lines: 2369 one-byte copies write 2369 bytes, cut to 2124; the 2370th would add 400.
  List manyLines;
  for (std::uint32_t k = 0; k < 2369; ++k) manyLines.push_back({k, k, 1});
  List tooManyLines = manyLines;
  tooManyLines.push_back({2369, 2369, 400});

  struct Case {
    const char* name;
    std::string text;
    List kept;
  };
  const Case cases[] = {
      {"a word", head + "junk\n" + tail, good},
      {"a count of 0", head + "0x200 0x200 0\n" + tail, good},
      {"a count above 65535", head + "0x200 0x200 65536\n" + tail, good},
      {"a negative count", head + "0x200 0x200 -5\n" + tail, good},
      // Offsets behind the copy before drop and write nothing; the copy reads on.
      {"a source offset going back", head + "0x10 0x200 5\n", join(good, {{0x10, 0x200, 5}})},
      {"a source offset inside the copy before", head + "0x12f 0x200 5\n",
       join(good, {{0x12f, 0x200, 5}})},
      {"a destination offset going back", head + "0x200 0x10 5\n", join(good, {{0x200, 0x10, 5}})},
      // Zeros over a wide gap, a copy behind it, and a gap that would pass 65535 bytes written.
      {"a remap writing more than 65535 bytes",
       head + "0x130 0xf000 10\n0x13a 0x10 10\n0x144 0xfff0 10\n",
       join(good, {{0x130, 0xf000, 10}, {0x13a, 0x10, 10}})},
      {"offsets right after the copy before", head + "0x130 0x12c 5\n" + tail,
       join(join(good, {{0x130, 0x12c, 5}}), rest)},
      {"a destination reaching beyond 65535", head + "0x200 0xfff0 16\n" + tail, good},
      {"a destination ending at 65535", head + "0x200 0xffef 16\n" + tail,
       join(good, {{0x200, 0xffef, 16}})},
      {"an offset jump of 65536", head + "0x10130 0x200 5\n" + tail, good},
      {"a hexadecimal number of 100 digits", head + "0x" + std::string(100, 'f') + " 0x0 1\n",
       good},
      {"leading zeros", head + "0x000000000130 0x0000012c 0005\n", join(good, {{0x130, 0x12c, 5}})},
      {"a line longer than any buffer", head + std::string(100000, ' ') + tail, good},
      {"a line of 100000 letters", head + std::string(100000, 'x') + "\n" + tail, good},
      {"a NUL byte", head + std::string(1, '\0') + tail, good},
      {"no 0x", head + "130 12c 5\n" + tail, good},
      {"an upper-case 0X", head + "0X130 0x12c 5\n" + tail, good},
      {"a fourth field", head + "0x130 0x12c 5 7\n" + tail, good},
      {"a triple split over two lines", head + "0x130\n0x12c 5\n" + tail, good},
      {"CRLF, tabs and blank lines", "0x0 0x0 100\r\n\r\n  \n0x68\t0x64  200 \r\n" + tail, kTmData},
      {"no line end at the end", remapText(kTmData).substr(0, remapText(kTmData).size() - 1),
       kTmData},
      {"more lines than passes", remapText(tooManyLines), manyLines},
  };
  const Bytes src = sourceFile().bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRemapFile(c.text);
    writeFile("decomp.0", src);
    EXPECT_EQ(cnvrt3(1), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"cnvrt3.0", "tm_data.c"}));
    EXPECT_TRUE(sameBytes(readFile("cnvrt3.0"), expectedWorkFile(src, c.kept)));
  }
}

TEST_F(Cnvrt3Test, TheRemapFileNameComesFromTheDirectorySetting) {
  EXPECT_EQ(set_remap_dir("some/dir"), 0);
  EXPECT_EQ(remapFilePath(), "some/dir/tm_data.c");
  // The text is copied: the caller's buffer may change or go away.
  std::string text(1000, 'a');
  set_remap_dir(text.c_str());
  text.assign(3, 'b');
  EXPECT_EQ(remapFilePath(), std::string(1000, 'a') + "/tm_data.c");
  for (const char* reset : {static_cast<const char*>(nullptr), ""}) {
    set_remap_dir("x");
    EXPECT_EQ(set_remap_dir(reset), 0);
    EXPECT_EQ(remapFilePath(), "/tm_data.c");
  }
}

TEST_F(Cnvrt3Test, ADirectoryOfAnyLengthIsUsed) {
  const Bytes src = sourceFile().bytes();
  for (const std::size_t length : {std::size_t{259}, std::size_t{260}, std::size_t{700}}) {
    SCOPED_TRACE(length);
    // Nested directories of at most 200 characters each, to exactly `length` characters.
    std::string path = dir().string();
    ASSERT_LT(path.size() + 2, length);
    while (path.size() < length) {
      const std::size_t part = std::min<std::size_t>(200, length - path.size() - 1);
      path += '/';
      path.append(part, static_cast<char>('a' + length % 26));
      std::filesystem::create_directory(path);
    }
    ASSERT_EQ(path.size(), length);
    writeText(std::filesystem::path(path) / "tm_data.c", remapText(kTmData));
    set_remap_dir(path.c_str());
    writeFile("decomp.0", src);
    EXPECT_EQ(cnvrt3(1), 0);
    EXPECT_TRUE(sameBytes(readFile("cnvrt3.0"), expectedWorkFile(src, kTmData)));
  }
}

TEST_F(Cnvrt3Test, FailuresLeaveTheInputInPlace) {
  const Bytes good = sourceFile().bytes();
  BlockFile shortAtd = sourceFile(1, {18500, 18500, 18500, 18500});
  shortAtd.block("ATDbckup").data(patternData(70000, 6));
  struct Case {
    const char* name;
    Bytes source;
  };
  const Case cases[] = {
      {"no ATDfrigi", sourceFile().without("ATDfrigi").bytes()},
      {"no block name at all", patternData(500)},
      {"the file ends inside the TMbckup header",
       Bytes(good.begin(),
             good.begin() + static_cast<std::ptrdiff_t>(nameOffset(good, "TMbckup") + 60))},
      // Without a read limit the ATDbckup list reads 117643 bytes, through TMMbckup's header.
      {"ATDbckup shorter than its list", shortAtd.bytes()},
  };
  writeRemapFile(remapText(kTmData));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("decomp.0", c.source);
    EXPECT_EQ(cnvrt3(1), 0);
    EXPECT_EQ(readFile("decomp.0"), c.source);
    EXPECT_TRUE(exists("cnvrt3.0"));
  }
}

TEST_F(Cnvrt3Test, RefusesFilesItCannotUse) {
  const Bytes good = sourceFile().bytes();
  writeRemapFile(remapText(kTmData));

  // No work file: nothing is created.
  EXPECT_EQ(cnvrt3(1), 0);
  EXPECT_EQ(files(), std::vector<std::string>{"tm_data.c"});

  // "cnvrt3.0" cannot be written.
  writeFile("decomp.0", good);
  std::filesystem::create_directory("cnvrt3.0");
  EXPECT_EQ(cnvrt3(1), 0);
  EXPECT_EQ(readFile("decomp.0"), good);
  std::filesystem::remove("cnvrt3.0");
  if (exists("/dev/full")) {
    std::filesystem::create_symlink("/dev/full", "cnvrt3.0");
    EXPECT_EQ(cnvrt3(1), 0);
    EXPECT_EQ(readFile("decomp.0"), good);
    std::filesystem::remove("cnvrt3.0");
  }

  // The work file is "cnvrt3.0" under another name: nothing is touched.
  writeFile("cnvrt3.0", good);
  std::filesystem::create_hard_link("cnvrt3.0", "temp.0");
  EXPECT_EQ(cnvrt3(0), 0);
  EXPECT_EQ(readFile("temp.0"), good);
  EXPECT_EQ(readFile("cnvrt3.0"), good);
}

}  // namespace
}  // namespace convert::test
