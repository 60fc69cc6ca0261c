// The restore conversions to formats 0x20 (cnvrt1, convert1) and 0x12 (cnvrt2, convert2).
//
// Each test writes "decomp.0" as the expanders leave it (plain data, compression mark 0,
// ATDbckup of 65536 + dataLength bytes) and builds the expected output from the layout's
// description: the data copied in slices with the inserted runs between them, then the
// second pass's bytes set by offset from the ATDbckup header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "block_file.h"
#include "block_file_builder.h"
#include "conversion_checks.h"
#include "convert/convert.h"
#include "fault_seam.h"
#include "restore.h"
#include "work_dir.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

constexpr const char* kOut = "out.blk";

using Convert = std::int32_t (*)(const char*);

// "02 12 F0" as bytes.
Bytes hex(const std::string& text) {
  std::istringstream in(text);
  Bytes bytes;
  unsigned value = 0;
  while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Pattern data without zero bytes, so that every byte set to 0 shows.
Bytes nonzeroData(std::size_t size, std::uint8_t seed) {
  Bytes data = patternData(size, seed);
  std::replace(data.begin(), data.end(), std::uint8_t{0}, std::uint8_t{0x81});
  return data;
}

// Offset of the header of the first block called `name`.
std::uint8_t byteOf(const Bytes& file, std::size_t offset) { return file.at(offset); }

// The source: the eight blocks with ATDbckup of `atdLength` and TMMbckup of `tmmLength` data
// bytes, and header bytes that both passes copy as they are.
BlockFile source(std::uint32_t atdLength, std::uint32_t tmmLength = 257) {
  BlockFile file = BlockFile::standard(atdLength);
  file.formatId(1, 3).versionText("51");
  file.fileHeader().lead(0x5A).headerByte(6, 0x11).headerByte(20, 0x05).headerByte(100, 0x22);
  file.block("ATDbckup").data(nonzeroData(atdLength, 6)).headerByte(127, 0x33);
  file.block("TMMbckup").data(patternData(tmmLength, 7));
  return file;
}

struct Tag {
  const char* block;
  std::uint8_t a, b, c;
};

void stamp(BlockFile& file, const std::vector<Tag>& tags) {
  for (const Tag& t : tags) file.block(t.block).tag(t.a, t.b, t.c);
}

// ---- Format 0x20.

Bytes trailer705() {
  Bytes trailer(705, 0);
  const Bytes first = hex("1A 10 00 00 04 00 00 00 1A 00 00 00 03");
  const Bytes second =
      hex("A1 10 01 03 A1 A0 03 03 A1 00 03 02 AA 00 04 02 A0 00 02 01 10 00 00 01");
  std::copy(first.begin(), first.end(), trailer.begin() + 193);
  std::copy(second.begin(), second.end(), trailer.begin() + 225);
  return trailer;
}

// "restore.0" as the first pass writes it.
Bytes firstPass20(BlockFile file, bool storedUncompressed) {
  const Bytes atd = file.block("ATDbckup").dataBytes();
  const std::size_t copied = storedUncompressed ? 116918 : 116921;
  file.block("ATDbckup")
      .length(0xCB8A)
      .data(join({slice(atd, 0, 26962), Bytes(16, 0), slice(atd, 26962, copied),
                  storedUncompressed ? Bytes(3, 0) : Bytes{}, trailer705()}));
  if (storedUncompressed) file.block("TMMbckup") = Block("TMMbckup").data(Bytes(257, 0));
  stamp(file, {{"TMxlt1", 0x10, 0x00, 0x02},
               {"TMxlt2", 0x10, 0x6A, 0x02},
               {"TMxlt3", 0x16, 0x20, 0xFA},
               {"TMxlt4", 0x16, 0x8A, 0xFA},
               {"TMbckup", 0x15, 0xCB, 0x9E},
               {"ATDbckup", 0x14, 0x00, 0x02},
               {"TMMbckup", 0x10, 0xD4, 0x54},
               {"ATDfrigi", 0x15, 0xCB, 0x8E}});
  file.formatId(2, 0);
  return file.bytes();
}

// The 218 offsets from the ATDbckup header that the second pass sets to 0.
std::vector<std::size_t> zeroedOffsets20() {
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < 16; ++k) {
    starts.push_back(10524 + 508 * k);
    starts.push_back(10624 + 508 * k);
  }
  for (const std::size_t start : {18348u, 18448u, 18552u, 18652u}) starts.push_back(start);
  std::vector<std::size_t> offsets;
  for (const std::size_t start : starts)
    for (std::size_t i = 0; i < 6; ++i) offsets.push_back(start + 16 * i);
  offsets.push_back(18752);
  offsets.push_back(18780);
  return offsets;
}

Bytes format20(const BlockFile& file, bool storedUncompressed) {
  Bytes out = firstPass20(file, storedUncompressed);
  const std::size_t atd = headerOffset(out, "ATDbckup");
  for (const std::size_t offset : zeroedOffsets20()) out.at(atd + offset) = 0;
  return out;
}

// ---- Format 0x12.

Bytes trailer495() {
  return join({hex("02 12 02 12 3C 28 5A 18 18 0A 0A 0A 0A 05 05 01 00 00 F0"), Bytes(82, 0x00),
               Bytes(255, 0x01), hex("14 78"), Bytes(100, 0xFF),
               hex("00 00 00 05 01 00 00 00 00 01 FF 00 00 02 03 00 00 03 FF 00 00 04 03 00 00 05 "
                   "FF 00 00 06 FF 00 00 07 FF 00 00")});
}

Bytes firstPass12(BlockFile file) {
  const Bytes atd = file.block("ATDbckup").dataBytes();
  file.block("ATDbckup")
      .length(0xCADE)
      .data(join({slice(atd, 0, 18638), Bytes(52, 0xFF), slice(atd, 18638, 27682), hex("00 0A"),
                  slice(atd, 27682, 116921), trailer495()}));
  const Bytes tmm = file.block("TMMbckup").dataBytes();
  file.block("TMMbckup").data(join({slice(tmm, 0, 257), Bytes(256, 0)}));
  stamp(file, {{"TMxlt1", 0x10, 0x15, 0x80},
               {"TMxlt2", 0x10, 0x7F, 0x80},
               {"TMxlt3", 0x16, 0x20, 0x4E},
               {"TMxlt4", 0x16, 0x8A, 0x4E},
               {"TMbckup", 0x15, 0xCA, 0xF2},
               {"ATDbckup", 0x14, 0x00, 0x02},
               {"TMMbckup", 0x10, 0xE9, 0x88},
               {"ATDfrigi", 0x15, 0xCA, 0xE2}});
  file.formatId(1, 2);
  return file.bytes();
}

Bytes format12(const BlockFile& file) {
  Bytes out = firstPass12(file);
  const auto at = out.begin() + static_cast<std::ptrdiff_t>(headerOffset(out, "ATDbckup"));
  std::fill(at + 4368, at + 5132 + 1, 0x00);
  std::fill(at + 8762, at + 10201 + 1, 0x3F);
  std::fill(at + 18758, at + 18765 + 1, 0xFF);
  at[18821] = 0x00;
  at[19100] = 0x00;
  for (std::ptrdiff_t group = 0; group < 18; ++group) {
    at[19250 + 4 * group] = 0x02;
    at[19251 + 4 * group] = 0x00;
    at[19252 + 4 * group] = 0x00;
  }
  return out;
}

class RestoreTest : public WorkDirTest {
 protected:
  // Writes "decomp.0", runs `convert` into kOut and returns what it wrote.
  Bytes run(Convert convert, const BlockFile& decomp) {
    decomp.writeTo("decomp.0");
    EXPECT_EQ(convert(kOut), 0);
    EXPECT_EQ(files(), std::vector<std::string>{kOut}) << "both work files are deleted";
    return exists(kOut) ? readFile(kOut) : Bytes{};
  }
};

TEST_F(RestoreTest, Format20) {
  struct Case {
    const char* name;
    bool storedUncompressed;
    std::uint32_t atdLength;
    bool withTmmbckup;
  };
  const Case cases[] = {
      {"compressed source", false, 116921, true},
      {"longer ATDbckup: the rest is passed over", false, 116925, true},
      {"longest ATDbckup accepted", false, 117623, true},
      {"stored uncompressed", true, 116918, true},
      {"stored uncompressed, no TMMbckup to pass over", true, 116918, false},
      {"stored uncompressed, 3 bytes more: passed over", true, 116921, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    converterState.storedUncompressed = c.storedUncompressed ? 1 : 0;
    const BlockFile full = source(c.atdLength);
    BlockFile input = full;
    if (!c.withTmmbckup) input.without("TMMbckup");
    const Bytes out = run(cnvrt1, input);
    EXPECT_TRUE(sameBytes(out, format20(full, c.storedUncompressed)));
    EXPECT_EQ(ck_fmid(kOut), 32);
    EXPECT_EQ(converterState.storedUncompressed, c.storedUncompressed ? 1 : 0);

    // ATDbckup: 117642 data bytes and 118 fill; the created TMMbckup takes 512 bytes.
    const std::size_t atd = headerOffset(out, "ATDbckup");
    const std::size_t tmm = headerOffset(out, "TMMbckup");
    EXPECT_EQ(byteOf(out, atd + 4), 0xCB);
    EXPECT_EQ(byteOf(out, atd + 5), 0x8A);
    EXPECT_EQ(tmm - atd, 128u + 117642 + 118);
    if (c.storedUncompressed) {
      EXPECT_EQ(headerOffset(out, "ATDfrigi") - tmm, 512u);
    }

    // The second pass sets the byte 10524 after the header to 0 and copies its neighbours.
    const Bytes first = firstPass20(full, c.storedUncompressed);
    ASSERT_NE(byteOf(first, atd + 10524), 0);
    EXPECT_EQ(byteOf(out, atd + 10524), 0);
    EXPECT_EQ(byteOf(out, atd + 10523), byteOf(first, atd + 10523));
    EXPECT_EQ(byteOf(out, atd + 10525), byteOf(first, atd + 10525));
  }
}

// The expander leaves the flag that the restore conversion reads: a stored source gets the
// created TMMbckup and the 3 zeros; a compressed one expanded after it does not.
TEST_F(RestoreTest, ExpandThenRestoreFollowsTheStoredFlag) {
  struct Case {
    const char* name;
    bool storedUncompressed;
    std::uint32_t atdLength;
  };
  const Case cases[] = {
      {"stored uncompressed", true, 116918},
      {"compressed, after a stored one", false, 116921},
  };
  converterState.storedUncompressed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockFile plain = source(c.atdLength);
    BlockFile file = c.storedUncompressed ? plain : compressed(plain).compressionMark(52, 1);
    file.writeTo("in.blk");
    EXPECT_EQ(decomp("in.blk", ck_fmid("in.blk")), 0);
    EXPECT_EQ(cnvrt1(kOut), 0);
    EXPECT_TRUE(sameBytes(readFile(kOut), format20(plain, c.storedUncompressed)));
    EXPECT_EQ(files(), (std::vector<std::string>{"in.blk", kOut}));
  }
}

TEST_F(RestoreTest, Format12) {
  struct Case {
    const char* name;
    bool storedUncompressed;
    std::uint32_t atdLength;
  };
  const Case cases[] = {
      {"usual source", false, 116921},
      {"longest ATDbckup accepted", false, 117416},
      {"stored uncompressed makes no difference", true, 116921},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    converterState.storedUncompressed = c.storedUncompressed ? 1 : 0;
    BlockFile input = source(c.atdLength);
    const Bytes out = run(cnvrt2, input);
    EXPECT_TRUE(sameBytes(out, format12(input)));
    EXPECT_EQ(ck_fmid(kOut), 18);

    // ATDbckup: 117470 data bytes and 34 fill. TMMbckup: 513 data bytes and 127 fill.
    const std::size_t atd = headerOffset(out, "ATDbckup");
    const std::size_t tmm = headerOffset(out, "TMMbckup");
    EXPECT_EQ(byteOf(out, atd + 4), 0xCA);
    EXPECT_EQ(byteOf(out, atd + 5), 0xDE);
    EXPECT_EQ(tmm - atd, 128u + 117470 + 34);
    EXPECT_EQ(byteOf(out, tmm + 4), 0x02);
    EXPECT_EQ(byteOf(out, tmm + 5), 0x01);
    EXPECT_EQ(headerOffset(out, "ATDfrigi") - tmm, 128u + 513 + 127);

    // Data offsets 18630..18689: 8 bytes set by the second pass, then the 52 inserted.
    const std::size_t data = atd + 128;
    for (std::size_t offset = 18630; offset <= 18689; ++offset) {
      SCOPED_TRACE(offset);
      EXPECT_EQ(byteOf(out, data + offset), 0xFF);
    }
    // Header offsets 19250..19253: 0x02 0x00 0x00, then the input byte, 52 bytes later in the
    // output for the inserted 0xFF run.
    EXPECT_EQ(slice(out, atd + 19250, atd + 19253), hex("02 00 00"));
    EXPECT_EQ(byteOf(out, atd + 19253), input.block("ATDbckup").dataBytes().at(19253 - 128 - 52));
  }
}

TEST_F(RestoreTest, BothNamesWriteTheSameBytes) {
  struct Case {
    const char* name;
    Convert first;
    Convert second;
    bool storedUncompressed;
  };
  const Case cases[] = {
      {"cnvrt1 and convert1", cnvrt1, convert1, false},
      {"cnvrt1 and convert1, stored uncompressed", cnvrt1, convert1, true},
      {"cnvrt2 and convert2", cnvrt2, convert2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    converterState.storedUncompressed = c.storedUncompressed ? 1 : 0;
    const BlockFile input = source(c.storedUncompressed ? 116918 : 116921);
    const Bytes first = run(c.first, input);
    const Bytes second = run(c.second, input);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
  }
}

// A conversion that stops returns 0, writes no output and leaves "decomp.0" as it was; where it
// stops at a header, "restore.0" holds the blocks written before it.
TEST_F(RestoreTest, StopsAtAMissingOrRefusedBlock) {
  const BlockFile usual = source(116921);
  const Bytes usualBytes = usual.bytes();
  const Bytes first20 = firstPass20(usual, false);
  const Bytes first12 = firstPass12(usual);
  const auto before = [](const Bytes& file, const std::string& block) {
    return slice(file, 0, headerOffset(file, block));
  };
  struct Case {
    const char* name;
    Convert convert;
    bool storedUncompressed;
    BlockFile input;
    std::optional<Bytes> restore;  // what "restore.0" holds, where it stops at a header
  };
  const Case cases[] = {
      {"20: ATDbckup of 116920", cnvrt1, false, source(116920), before(first20, "ATDbckup")},
      {"20: ATDbckup of 117624", cnvrt1, false, source(117624), before(first20, "ATDbckup")},
      {"20: 116917 stored uncompressed", cnvrt1, true, source(116917), before(first20, "ATDbckup")},
      {"20: 117624 stored uncompressed", cnvrt1, true, source(117624), before(first20, "ATDbckup")},
      {"20: no TMMbckup in a compressed source", cnvrt1, false, source(116921).without("TMMbckup"),
       before(first20, "TMMbckup")},
      {"20: no ATDfrigi", cnvrt1, false, source(116921).without("ATDfrigi"),
       before(first20, "ATDfrigi")},
      {"20: cut inside ATDbckup data", cnvrt1, false,
       source(116921).truncate(headerOffset(usualBytes, "ATDbckup") + 128 + 50000), std::nullopt},
      {"20: cut inside the ATDfrigi header", cnvrt1, false,
       source(116921).truncate(headerOffset(usualBytes, "ATDfrigi") + 60), std::nullopt},
      {"12: ATDbckup of 116920", cnvrt2, false, source(116920), before(first12, "ATDbckup")},
      {"12: ATDbckup of 117417", cnvrt2, false, source(117417), before(first12, "ATDbckup")},
      {"12: TMMbckup of 256", cnvrt2, false, source(116921, 256), before(first12, "TMMbckup")},
      {"12: TMMbckup of 258", cnvrt2, false, source(116921, 258), before(first12, "TMMbckup")},
      {"12: no TMMbckup, even stored uncompressed", cnvrt2, true,
       source(116921).without("TMMbckup"), before(first12, "TMMbckup")},
      {"12: cut inside TMMbckup data", cnvrt2, false,
       source(116921).truncate(headerOffset(usualBytes, "TMMbckup") + 128 + 200), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    converterState.storedUncompressed = c.storedUncompressed ? 1 : 0;
    c.input.writeTo("decomp.0");
    std::filesystem::remove("restore.0");
    EXPECT_EQ(c.convert(kOut), 0);
    EXPECT_FALSE(exists(kOut));
    EXPECT_EQ(readFile("decomp.0"), c.input.bytes());
    if (c.restore) {
      EXPECT_TRUE(sameBytes(readFile("restore.0"), *c.restore));
    }
  }
}

TEST_F(RestoreTest, WithoutDecompNothingIsCreated) {
  for (const Convert convert : {cnvrt1, convert1, cnvrt2, convert2}) {
    EXPECT_EQ(convert(kOut), 0);
    EXPECT_TRUE(files().empty());
  }
}

// A path that names a work file, or an output that does not close, leaves the work files.
TEST_F(RestoreTest, WorkFilesStayUnlessTheOutputIsComplete) {
  const Bytes decomp = source(116921).bytes();
  const Bytes staleRestore = {1, 2, 3};
  struct Case {
    const char* name;
    const char* path;
    std::function<void()> prepare;
    std::vector<std::string> files;  // in the directory afterwards
  };
  const Case cases[] = {
      {"decomp.0 itself", "decomp.0", [] {}, {"decomp.0"}},
      {"decomp.0 by another name", "./decomp.0", [] {}, {"decomp.0"}},
      {"a link to decomp.0",
       "link",
       [] { std::filesystem::create_hard_link("decomp.0", "link"); },
       {"decomp.0", "link"}},
      {"restore.0, not there yet", "restore.0", [] {}, {"decomp.0"}},
      {"restore.0 by another name", "./restore.0", [] {}, {"decomp.0"}},
      {"a symbolic link to decomp.0",
       "link",
       [] { std::filesystem::create_symlink("decomp.0", "link"); },
       {"decomp.0", "link"}},
      {"decomp.0 through a linked directory",
       "here/decomp.0",
       [] { std::filesystem::create_directory_symlink(".", "here"); },
       {"decomp.0", "here"}},
      {"a link to a stale restore.0",
       "link",
       [&] {
         writeFile("restore.0", staleRestore);
         std::filesystem::create_hard_link("restore.0", "link");
       },
       {"decomp.0", "link", "restore.0"}},
      // Names that only resolve to a work file: a directory that is not there, and back.
      {"decomp.0 through a directory that is not there", "none/../decomp.0", [] {}, {"decomp.0"}},
      {"restore.0 through a directory that is not there", "none/../restore.0", [] {}, {"decomp.0"}},
      {"restore.0 through a linked directory",
       "here/restore.0",
       [] { std::filesystem::create_directory_symlink(".", "here"); },
       {"decomp.0", "here"}},
      // decomp.0 a link: the name that resolves alike is its target's, not its own.
      {"the target of a linked decomp.0, through a directory that is not there",
       "none/../real.0",
       [] {
         std::filesystem::rename("decomp.0", "real.0");
         std::filesystem::create_symlink("real.0", "decomp.0");
       },
       {"decomp.0", "real.0"}},
  };
  for (const Convert convert : {cnvrt1, cnvrt2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      for (const auto& name : files()) std::filesystem::remove(name);
      writeFile("decomp.0", decomp);
      c.prepare();
      EXPECT_EQ(convert(c.path), 0);
      EXPECT_EQ(files(), c.files);
      EXPECT_EQ(readFile("decomp.0"), decomp);
      if (exists("restore.0")) {
        EXPECT_EQ(readFile("restore.0"), staleRestore);
      }
    }
  }
}

// A name that leads to "restore.0" only once the first pass has created it (a symbolic link to it,
// directly or through another link) is refused by the second pass: "restore.0" stays as the first
// pass wrote it and nothing is written through the name. A directory in the output's place
// stops the second pass at its open.
TEST_F(RestoreTest, TheSecondPassRefusesANameOfRestore0) {
  const Bytes decomp = source(116921).bytes();
  struct Case {
    const char* name;
    const char* path;
    std::function<void()> prepare;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"a link to restore.0",
       "link",
       [] { std::filesystem::create_symlink("restore.0", "link"); },
       {"decomp.0", "link", "restore.0"}},
      {"a link to a link to restore.0",
       "link",
       [] {
         std::filesystem::create_symlink("restore.0", "middle");
         std::filesystem::create_symlink("middle", "link");
       },
       {"decomp.0", "link", "middle", "restore.0"}},
      {"a directory",
       "out",
       [] { std::filesystem::create_directory("out"); },
       {"decomp.0", "out", "restore.0"}},
  };
  for (const Convert convert : {cnvrt1, cnvrt2}) {
    for (const auto& name : files()) std::filesystem::remove_all(name);
    writeFile("decomp.0", decomp);
    ASSERT_EQ(convert(kOut), 0);
    const Bytes restored = readFile(kOut);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      for (const auto& name : files()) std::filesystem::remove_all(name);
      writeFile("decomp.0", decomp);
      c.prepare();
      EXPECT_EQ(convert(c.path), 0);
      EXPECT_EQ(files(), c.files);
      EXPECT_EQ(readFile("decomp.0"), decomp);
      // The first pass wrote "restore.0" in full: as long as the output (the second pass only
      // writes over bytes of it).
      EXPECT_EQ(readFile("restore.0").size(), restored.size());
    }
  }
}

// The second pass over the first pass's bytes in memory leaves what the pass reading
// "restore.0" leaves, on every path: no header, a header too near the start to step back to, a
// file that ends before, inside or after the stretches.
TEST_F(RestoreTest, TheSecondPassFromMemoryWritesWhatTheReadingPassWrites) {
  // A header whose name stands at 100 starts at 92: the stretches cover 112..114, 122..125 and
  // 152..251.
  constexpr Overwrite kStretches[] = {{20, 3, 0xAA}, {30, 4, 0xBB}, {60, 100, 0xCC}};
  const auto withHeaderAt = [](std::size_t offset, std::size_t size) {
    Bytes bytes(size);
    EXPECT_LE(offset + 8, size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    constexpr std::string_view kName = "ATDbckup";
    std::copy(kName.begin(), kName.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes restore0;
  };
  Bytes twice = withHeaderAt(300, 600);
  std::copy_n(twice.begin() + 300, 8, twice.begin() + 100);
  Bytes broken = withHeaderAt(200, 400);
  const std::string_view kBroken = "ATDbckuATDbckup";
  std::copy(kBroken.begin(), kBroken.end(), broken.begin() + 193);
  const Case cases[] = {
      {"no header", Bytes(500, 0x41)},
      {"empty", {}},
      {"a header too near the start", withHeaderAt(3, 400)},
      {"a header at the first place it can stand", withHeaderAt(8, 400)},
      {"the end before the first stretch", withHeaderAt(100, 110)},
      {"the end inside the second stretch", withHeaderAt(100, 124)},
      {"the end inside the last stretch", withHeaderAt(100, 200)},
      {"the end after every stretch", withHeaderAt(100, 1000)},
      {"the first of two headers", twice},
      {"a name broken before the header", broken},
  };
  const auto run = [&](const Bytes& restore0, bool fromMemory) {
    for (const auto& name : files()) std::filesystem::remove(name);
    writeFile("restore.0", restore0);
    std::optional<ByteBuffer> written;
    if (fromMemory) {
      written.emplace();
      written->resize(restore0.size());
      std::copy(restore0.begin(), restore0.end(), written->data());
    }
    const ArmedFault count({io::Operation::read, UINT64_MAX, "restore.0"});
    const bool result = restoreSecondPass(kOut, kStretches, std::move(written));
    const std::uint64_t reads =
        io::seam::tally().operations[io::seam::kindIndex(io::Operation::read)];
    return std::tuple{result, exists(kOut) ? readFile(kOut) : Bytes{}, files(), reads};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [readResult, readOut, readFiles, readCount] = run(c.restore0, false);
    const auto [memoryResult, memoryOut, memoryFiles, memoryReads] = run(c.restore0, true);
    EXPECT_EQ(memoryResult, readResult);
    EXPECT_EQ(memoryOut, readOut);
    EXPECT_EQ(memoryFiles, readFiles);
    EXPECT_GT(readCount, 0U);
    EXPECT_EQ(memoryReads, 0U);
  }
}

// "restore.0" is created, written, closed, opened again by the second pass and deleted, but its
// bytes come from the first pass's memory: nothing is read from it.
TEST_F(RestoreTest, TheSecondPassReadsNothingOfRestore0) {
  for (const Convert convert : {cnvrt1, convert1, cnvrt2, convert2}) {
    source(116921).writeTo("decomp.0");
    const auto count = [](io::Operation operation) {
      return io::seam::tally().operations[io::seam::kindIndex(operation)];
    };
    // A fault that never strikes: the seam then counts the operations on "restore.0" alone.
    const ArmedFault onlyRestore({io::Operation::read, UINT64_MAX, "restore.0"});
    EXPECT_EQ(convert(kOut), 0);
    EXPECT_EQ(count(io::Operation::open), 2U);
    EXPECT_EQ(count(io::Operation::write), 1U);
    EXPECT_EQ(count(io::Operation::read), 0U);
    EXPECT_EQ(count(io::Operation::close), 2U);
    EXPECT_EQ(count(io::Operation::remove), 1U);
    EXPECT_EQ(files(), std::vector<std::string>{kOut});
  }
}

TEST_F(RestoreTest, AFullDiskKeepsTheWorkFiles) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Convert convert : {cnvrt1, cnvrt2}) {
    source(116921).writeTo("decomp.0");
    EXPECT_EQ(convert("/dev/full"), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"decomp.0", "restore.0"}));
  }
}

}  // namespace
}  // namespace convert::test
