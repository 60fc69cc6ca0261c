#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "work_dir.h"
#include "xseries_files.h"

namespace convert::test {
namespace {

using Tags = std::array<std::array<std::uint8_t, 3>, 8>;
using Converter = std::int32_t (*)(const char*, const char*, std::int32_t);

const char* const kTmxltNames[] = {"TMxlt1", "TMxlt2", "TMxlt3", "TMxlt4"};

// ---- Reading files the way the conversions find their blocks.

// `count` bytes from the first data byte of block `name` on, 0xFF past the end of the file.
Bytes bytesAfterHeader(const Bytes& file, const std::string& name, std::size_t count) {
  const std::size_t start = headerOffset(file, name) + 128;
  Bytes bytes(count, 0xFF);
  for (std::size_t i = 0; i < count && start + i < file.size(); ++i) bytes[i] = file[start + i];
  return bytes;
}

std::uint16_t lengthField(const Bytes& file, const std::string& name) {
  const std::size_t at = headerOffset(file, name);
  return static_cast<std::uint16_t>(file.at(at + 4) << 8 | file.at(at + 5));
}

// Records between a block's header and the next one.
std::size_t recordsOf(const Bytes& file, const std::string& name, const std::string& next) {
  return (headerOffset(file, next) - headerOffset(file, name) - 128) / 128;
}

void fill(Bytes& bytes, std::size_t at, std::size_t count, std::uint8_t value) {
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, value);
}

// ---- The expected destinations, built from the layouts' description.

// Codes 61..64 at 145 + 6k of each whole 354-byte record become 71..74.
Bytes renumbered(Bytes data) {
  for (std::size_t start = 0; start + 354 <= data.size(); start += 354)
    for (std::size_t k = 0; k < 34; ++k) {
      std::uint8_t& code = data[start + 145 + 6 * k];
      if (code >= 61 && code <= 64) code = static_cast<std::uint8_t>(code + 10);
    }
  return data;
}

// The 142424 bytes of a format 8.5 ATDbckup, from the 137027 source bytes, offset by offset.
Bytes rebuilt85(const Bytes& src) {
  Bytes out(142424, 0);
  const auto copy = [&](std::size_t from, std::size_t to, std::size_t count) {
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(from), count,
                out.begin() + static_cast<std::ptrdiff_t>(to));
  };
  copy(0, 0, 11768);
  for (std::size_t e = 0; e < 80; ++e) {
    copy(11768 + 6 * e, 11768 + 13 * e, 6);
    fill(out, 11768 + 13 * e + 6, 7, 0x3F);
  }
  copy(12248, 12808, 8960);
  for (std::size_t r = 0; r < 8; ++r) {
    const std::size_t record = 21768 + 500 * r;
    fill(out, record, 500, 0xFF);
    out[record + 200] = 0;
    for (std::size_t k = 0; k < 6; ++k) out[record + 304 + 16 * k] = out[record + 402 + 16 * k] = 0;
  }
  Bytes area = {0x09, 0x11, 0x00, 0x01, 0x00, 0x00};
  area.insert(area.end(), 10, 0xFF);
  area.insert(area.end(), {0x00, 0x00, 0x03, 0x85, 0x00, 0x00});
  area.insert(area.end(), src.begin() + 21634, src.begin() + 21644);
  area.insert(area.end(), {0x00, 0x00, 0x09, 0x00});
  EXPECT_EQ(area.size(), 36u);
  std::copy(area.begin(), area.end(), out.begin() + 25768);
  copy(21208, 25804, 102198);
  out[26224] = out[26225] = 0xFF;
  out[26242] = 0x06;
  copy(123406, 128090, 13621);
  const Bytes tailBytes = {0x01, 0x01, 0x01, 0x01, 0x06, 0x01, 0x01,
                           0x04, 0x0A, 0x02, 0x00, 0x02, 0x00, 0x01};
  std::copy(tailBytes.begin(), tailBytes.end(), out.begin() + 141712);
  fill(out, 141804, 6, 0x56);
  fill(out, 141810, 6, 0x02);
  fill(out, 141840, 400, 0x01);
  fill(out, 142320, 100, 0xFF);
  return out;
}

// The data changes of each step, made on a copy of the source (`file`); `source` holds the
// source's bytes, for the steps that read past a block's data.

void changes80(BlockFile& file, const Bytes& /*source*/) {
  for (const char* name : kTmxltNames) {
    Block& block = file.block(name);
    block.data(renumbered(block.dataBytes()));
  }
  Block& atd = file.block("ATDbckup");
  Bytes data = atd.dataBytes();
  data.resize(std::max<std::size_t>(data.size(), 137027), 0);
  fill(data, 136952, 72, 0);
  fill(data, 137024, 3, 1);
  atd.data(data).length(0x1743);
}

void changes85(BlockFile& file, const Bytes& source) {
  for (Block& block : file.blocks()) block.lead(0);
  file.block("ATDbckup")
      .data(rebuilt85(bytesAfterHeader(source, "ATDbckup", 137027)))
      .length(0x2C58);
}

void changes90(BlockFile& file, const Bytes& /*source*/) {
  Block& atd = file.block("ATDbckup");
  Bytes data = atd.dataBytes();
  data.resize(std::max<std::size_t>(data.size(), 142776), 0);
  fill(data, 142424, 352, 0);
  atd.data(data).length(0x2DB8);
}

void changes91(BlockFile& file, const Bytes& source) {
  Block& tmbckup = file.block("TMbckup");
  Bytes data = tmbckup.dataBytes();
  data.insert(data.end(), 19, 0);
  tmbckup.data(data).length(0x4C14);
  file.block("ATDbckup")
      .data(bytesAfterHeader(source, "ATDbckup", 142776))
      .length(lengthField(source, "ATDbckup"));
}

void changes92(BlockFile& file, const Bytes& /*source*/) {
  Block& atd = file.block("ATDbckup");
  Bytes data = atd.dataBytes();
  data.insert(data.end(), 832, 0);
  atd.data(data).length(0x30F8);
}

// ---- The five steps.

struct Member {
  const char* name;
  Converter convert;
  BlockFile source;  // of the layout the step reads
  Tags tags;
  std::array<std::uint8_t, 2> formatId;
  void (*changes)(BlockFile&, const Bytes&);

  // Every step writes its tags and format id, fills with zeros, drops what lies before the first
  // header and between blocks, and cuts ATDfrigi to its first byte; then its own changes.
  [[nodiscard]] BlockFile expected(const BlockFile& from) const {
    const Bytes bytes = from.bytes();
    BlockFile file = from;
    file.leading({});
    for (std::size_t i = 0; i < 8; ++i)
      file.blocks().at(i).tag(tags[i][0], tags[i][1], tags[i][2]).fill(0).junkAfter({});
    file.formatId(formatId[0], formatId[1]);
    file.block("ATDfrigi").data(bytesAfterHeader(bytes, "ATDfrigi", 1)).length(1);
    changes(file, bytes);
    return file;
  }
};

// Tags in file order: TMxlt1..4, TMbckup, ATDbckup, TMMbckup, ATDfrigi.
constexpr Tags kTags80{{{0x94, 0xA3, 0x74},
                        {0x95, 0x2D, 0xBC},
                        {0x93, 0x08, 0x84},
                        {0x93, 0x92, 0xCC},
                        {0x92, 0xBC, 0x7C},
                        {0x90, 0x20, 0x50},
                        {0x95, 0xBA, 0x5C},
                        {0x92, 0x37, 0x95}}};
constexpr Tags kTags85{{{0x94, 0xB8, 0x94},
                        {0x95, 0x42, 0xDC},
                        {0x93, 0x1D, 0xA4},
                        {0x93, 0xA7, 0xEC},
                        {0x92, 0xD1, 0x9C},
                        {0x90, 0x20, 0x50},
                        {0x95, 0xCF, 0x7C},
                        {0x92, 0x4C, 0xAA}}};
constexpr Tags kTags90{{{0x94, 0xB9, 0xF8},
                        {0x95, 0x44, 0x40},
                        {0x93, 0x1F, 0x08},
                        {0x93, 0xA9, 0x50},
                        {0x92, 0xD3, 0x00},
                        {0x90, 0x20, 0x50},
                        {0x95, 0xD0, 0xE0},
                        {0x92, 0x4E, 0x0A}}};
constexpr Tags kTags91{{{0x94, 0xBA, 0x0C},
                        {0x95, 0x44, 0x54},
                        {0x93, 0x1F, 0x1C},
                        {0x93, 0xA9, 0x64},
                        {0x92, 0xD3, 0x00},
                        {0x90, 0x20, 0x50},
                        {0x95, 0xD0, 0xF4},
                        {0x92, 0x4E, 0x0A}}};
constexpr Tags kTags92{{{0x94, 0xBD, 0x4C},
                        {0x95, 0x47, 0x94},
                        {0x93, 0x22, 0x5C},
                        {0x93, 0xAC, 0xA4},
                        {0x92, 0xD6, 0x40},
                        {0x90, 0x20, 0x50},
                        {0x95, 0xD4, 0x34},
                        {0x92, 0x51, 0x4A}}};

std::vector<Member> members() {
  return {
      {"cnvrtx10", cnvrtx10, xseriesFile(7, 0, kFormat70AtdLength), kTags80, {8, 0}, changes80},
      {"cnvrtx15", cnvrtx15, xseriesFile(8, 0, kFormat80AtdLength), kTags85, {8, 5}, changes85},
      {"cnvrtx20", cnvrtx20, xseriesFile(8, 5, kFormat85AtdLength), kTags90, {9, 0}, changes90},
      {"cnvrtx21", cnvrtx21, xseriesFile(9, 0, kFormat90AtdLength), kTags91, {9, 1}, changes91},
      {"cnvrtx22",
       cnvrtx22,
       xseriesFile(9, 1, kFormat90AtdLength, kFormat91TmbckupLength),
       kTags92,
       {9, 2},
       changes92},
  };
}

Member member(const std::string& name) {
  for (Member& m : members())
    if (name == m.name) return m;
  throw std::out_of_range(name);
}

class XSeriesTest : public WorkDirTest {
 protected:
  // Converts `source` and compares the whole destination with the member's expected bytes.
  static void convertsAsDescribed(const Member& m, const BlockFile& source,
                                  std::int32_t typeCode = 0) {
    source.writeTo("src.bin");
    ASSERT_EQ(m.convert("src.bin", "dst.bin", typeCode), 0);
    EXPECT_FALSE(exists("src.bin"));
    const Bytes out = readFile("dst.bin");
    EXPECT_EQ(out, m.expected(source).bytes());
    EXPECT_EQ(out.size(), headerOffset(out, "ATDfrigi") + 256);
  }
};

TEST_F(XSeriesTest, EachStepConvertsTheLayoutBeforeIt) {
  // typeCode is never read.
  for (const std::int32_t typeCode : {0, 133, -1}) {
    for (const Member& m : members()) {
      SCOPED_TRACE(std::string(m.name) + " typeCode " + std::to_string(typeCode));
      convertsAsDescribed(m, m.source, typeCode);
    }
  }
}

TEST_F(XSeriesTest, Cnvrtx10RenumbersCodesOnlyInWholeRecordsAtEntryOffsets) {
  const Member m = member("cnvrtx10");
  convertsAsDescribed(m, m.source);
  const Bytes in = bytesAfterHeader(m.source.bytes(), "TMxlt1", 3 * 354 + 200);
  const Bytes out = bytesAfterHeader(readFile("dst.bin"), "TMxlt1", 3 * 354 + 200);
  // The codes cycle 60, 61, 62, 63, 64, 65, 0x00, 0x91 through the entries.
  const std::uint8_t renumberedCycle[] = {60, 71, 72, 73, 74, 65, 0x00, 0x91};
  for (std::size_t k = 0; k < 34; ++k) EXPECT_EQ(out[145 + 6 * k], renumberedCycle[k % 8]) << k;
  // 61..64 elsewhere in a record, and every byte of the partial last record, stay.
  for (const std::size_t at : {0u, 144u, 146u, 150u, 344u, 354u + 146u})
    EXPECT_EQ(out[at], in[at]) << at;
  EXPECT_EQ(std::vector(out.begin() + 3 * 354, out.end()),
            std::vector(in.begin() + 3 * 354, in.end()));
}

TEST_F(XSeriesTest, AtdbckupOfOtherLengths) {
  struct Case {
    const char* member;
    std::uint32_t atdLength;
    std::optional<std::uint16_t> lengthField = std::nullopt;  // in place of the true one
    std::size_t junkAfter = 0;
  };
  const Case cases[] = {
      // 8.0: zeros up to the new tail; a longer one copied whole under the same patch.
      {"cnvrtx10", 131072},
      {"cnvrtx10", 137027},
      {"cnvrtx10", 137100},
      {"cnvrtx10", 196607},
      // 8.5: exactly 137027 bytes are read: a short block's fill, none of a long one's tail.
      {"cnvrtx15", 137000},
      {"cnvrtx15", 137100},
      {"cnvrtx15", 137027, 0x0000},
      // 9.0: zeros from 142424 on, even over a longer source's bytes.
      {"cnvrtx20", 142000},
      {"cnvrtx20", 142500},
      {"cnvrtx20", 142800},
      // 9.1: 142776 bytes whatever the header says, which keeps its own length bytes.
      {"cnvrtx21", 142776, 0x3000},
      {"cnvrtx21", 142776, 0x0010},
      {"cnvrtx21", 142700, std::nullopt, 100},
      // 9.2: 832 zeros after any length.
      {"cnvrtx22", 142000},
      {"cnvrtx22", 150000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " ATDbckup " + std::to_string(c.atdLength));
    const Member m = member(c.member);
    BlockFile source = m.source;
    Block& atd = source.block("ATDbckup").data(patternData(c.atdLength, 9));
    if (c.lengthField) atd.length(*c.lengthField);
    atd.junkAfter(Bytes(c.junkAfter, 0x55));
    convertsAsDescribed(m, source);
  }
}

TEST_F(XSeriesTest, Cnvrtx21TmbckupHeaderSaysItsFixedLengthWhateverTheSourceLength) {
  // The format 9.0 source's 19457 bytes plus 19 happen to be 0x4C14; other lengths show that
  // the header's value is fixed, not counted.
  const Member m = member("cnvrtx21");
  for (const std::size_t length : {std::size_t{0}, std::size_t{500}, std::size_t{30000}}) {
    SCOPED_TRACE("TMbckup " + std::to_string(length));
    BlockFile source = m.source;
    source.block("TMbckup").data(patternData(length, 12));
    convertsAsDescribed(m, source);
    const Bytes out = readFile("dst.bin");
    EXPECT_EQ(lengthField(out, "TMbckup"), 0x4C14);
    EXPECT_EQ(recordsOf(out, "TMbckup", "ATDbckup"), (length + 19 + 127) / 128);
  }
}

TEST_F(XSeriesTest, Cnvrtx15RebuildsAtdbckupAroundItsSegments) {
  const Member m = member("cnvrtx15");
  BlockFile source = m.source;
  Bytes atd = patternData(kFormat80AtdLength, 10);
  const Bytes entry = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  std::copy(entry.begin(), entry.end(), atd.begin() + 11768 + 6 * 5);  // entry 5
  source.block("ATDbckup").data(atd);
  convertsAsDescribed(m, source);

  const Bytes out = readFile("dst.bin");
  for (const Block& block : source.blocks()) EXPECT_EQ(out[headerOffset(out, block.name())], 0);
  EXPECT_EQ(lengthField(out, "ATDbckup"), 0x2C58);
  EXPECT_EQ(recordsOf(out, "ATDbckup", "TMMbckup"), 1113u);
  const Bytes data = bytesAfterHeader(out, "ATDbckup", 142424);
  const Bytes entry5(data.begin() + 11768 + 13 * 5, data.begin() + 11768 + 13 * 6);
  EXPECT_EQ(entry5, (Bytes{1, 2, 3, 4, 5, 6, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}));
  // Source bytes 21634..21643 stand twice: in the entry area and where they were copied.
  const Bytes values(atd.begin() + 21634, atd.begin() + 21644);
  EXPECT_EQ(Bytes(data.begin() + 25790, data.begin() + 25800), values);
  EXPECT_EQ(Bytes(data.begin() + 26230, data.begin() + 26240), values);
}

TEST_F(XSeriesTest, AtdfrigiKeepsItsFirstByteWhateverItsLength) {
  for (const Member& m : members()) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
      SCOPED_TRACE(std::string(m.name) + " ATDfrigi " + std::to_string(length));
      BlockFile source = m.source;
      source.block("ATDfrigi").data(patternData(length, 11));
      // With no data the byte read is past the end of the file: 0xFF.
      convertsAsDescribed(m, source);
    }
  }
}

TEST_F(XSeriesTest, TheChainFrom70To92) {
  xseriesFile(7, 0, kFormat70AtdLength).writeTo("f70");
  struct Step {
    Converter convert;
    const char* from;
    const char* to;
    std::int32_t formatId;
    std::uint16_t atdLengthField;
    std::size_t atdRecords;
    std::uint16_t tmbckupLength;
  };
  const Step steps[] = {
      {cnvrtx10, "f70", "f80", 0x80, 0x1743, 1071, kFormat90TmbckupLength},
      {cnvrtx15, "f80", "f85", 0x85, 0x2C58, 1113, kFormat90TmbckupLength},
      {cnvrtx20, "f85", "f90", 0x90, 0x2DB8, 1116, kFormat90TmbckupLength},
      {cnvrtx21, "f90", "f91", 0x91, 0x2DB8, 1116, kFormat91TmbckupLength},
      {cnvrtx22, "f91", "f92", 0x92, 0x30F8, 1122, kFormat91TmbckupLength},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.to);
    ASSERT_EQ(step.convert(step.from, step.to, 0), 0);
    EXPECT_EQ(files(), std::vector<std::string>{step.to});
    EXPECT_EQ(ck_fmid(step.to), step.formatId);
    const Bytes out = readFile(step.to);
    EXPECT_EQ(lengthField(out, "ATDbckup"), step.atdLengthField);
    EXPECT_EQ(recordsOf(out, "ATDbckup", "TMMbckup"), step.atdRecords);
    EXPECT_EQ(lengthField(out, "TMbckup"), step.tmbckupLength);
    EXPECT_EQ(out.size(), headerOffset(out, "ATDfrigi") + 256);
  }
}

TEST_F(XSeriesTest, FailuresLeaveTheSourceInPlace) {
  for (const Member& m : members()) {
    const Bytes good = m.source.bytes();
    const auto cut = [&](const char* name, std::size_t past) {
      return Bytes(good.begin(),
                   good.begin() + static_cast<std::ptrdiff_t>(headerOffset(good, name) + past));
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"no ATDfrigi", BlockFile(m.source).without("ATDfrigi").bytes()},
        {"no TMbckup", BlockFile(m.source).without("TMbckup").bytes()},
        {"no block name at all", patternData(500)},
        {"the file ends inside the TMxlt3 header", cut("TMxlt3", 60)},
        {"the file ends inside the ATDbckup data", cut("ATDbckup", 128 + 70000)},
        {"the file ends inside the ATDfrigi header", cut("ATDfrigi", 100)},
    };
    for (const auto& [name, bytes] : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + name);
      writeFile("src.bin", bytes);
      EXPECT_EQ(m.convert("src.bin", "dst.bin", 0), 0);
      EXPECT_EQ(readFile("src.bin"), bytes);
    }
  }
}

TEST_F(XSeriesTest, RefusesFilesItCannotUse) {
  for (const Member& m : members()) {
    SCOPED_TRACE(m.name);
    expectRefusals(m.convert, 0, m.source.bytes());
    std::filesystem::remove("src.bin");
  }
}

TEST_F(XSeriesTest, ASourceThatCannotBeDeletedGivesMinusOne) {
  // A source named through /proc/self/fd opens like the file itself but cannot be unlinked.
  if (!exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
  for (const Member& m : members()) {
    SCOPED_TRACE(m.name);
    m.source.writeTo("src.bin");
    const int fd = ::open("src.bin", O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(m.convert(path.c_str(), "dst.bin", 0), -1);
    ::close(fd);
    EXPECT_TRUE(exists("src.bin"));
    EXPECT_EQ(readFile("dst.bin"), m.expected(m.source).bytes());
  }
}

}  // namespace
}  // namespace convert::test
