#include "block_file.h"
#include "file_io.h"
#include "restore.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "block_file_builder.h"
#include "fault_seam.h"
#include "work_dir.h"

namespace convert::test {
namespace {

Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

class BlockFileTest : public WorkDirTest {
 protected:
  // Writes `bytes` to a file and opens it for reading.
  InputFile openWith(const Bytes& bytes) {
    writeFile("in.bin", bytes);
    return InputFile("in.bin");
  }

  // Offset at which findBlock stops for `block`, searching from `from`; -1 at end of input.
  std::int64_t findFrom(const Bytes& bytes, BlockIndex block, std::int64_t from = 0) {
    InputFile in = openWith(bytes);
    in.seekTo(from);
    if (!findBlock(in, block)) return -1;
    std::int64_t offset = 0;
    while (in.get() != kEndOfInput) ++offset;
    return static_cast<std::int64_t>(bytes.size()) - offset;
  }
};

TEST_F(BlockFileTest, FindBlockLandsOnHeaderStart) {
  const Bytes file = BlockFile::standard().bytes();
  // Data sizes 300, 256, 129, 1, 500: headers at these offsets when every block is filled.
  struct Case {
    BlockIndex block;
    std::int64_t offset;
  };
  const Case cases[] = {
      {BlockIndex::tmxlt1, 0},    {BlockIndex::tmxlt2, 512},   {BlockIndex::tmxlt3, 896},
      {BlockIndex::tmxlt4, 1280}, {BlockIndex::tmbckup, 1536}, {BlockIndex::atdbckup, 2176},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(blockNameOf(c.block).name));
    EXPECT_EQ(findFrom(file, c.block), c.offset);
  }
}

TEST_F(BlockFileTest, FindBlockSearchCases) {
  struct Case {
    const char* name;
    Bytes bytes;
    BlockIndex block;
    std::int64_t expected;
  };
  const Bytes header = BlockFile().add(Block("TMxlt1")).bytes();
  const Bytes falseStart = BlockFile().add(Block("TMxlt1").falseStart()).bytes();
  const Bytes twoHeaders =
      BlockFile().add(Block("TMxlt1").falseStart()).add(Block("TMxlt1")).bytes();
  const Bytes mmFirst = BlockFile().add(Block("TMMbckup")).add(Block("TMbckup")).bytes();
  const Bytes plainFirst = BlockFile().add(Block("TMbckup")).add(Block("TMMbckup")).bytes();
  const Bytes nameInData = BlockFile()
                               .add(Block("TMxlt3").data(ascii("xxxxxxxxxxxxTMxlt4yy")))
                               .add(Block("TMxlt4"))
                               .bytes();
  const Case cases[] = {
      {"plain header", header, BlockIndex::tmxlt1, 0},
      {"a false start hides the name", falseStart, BlockIndex::tmxlt1, -1},
      {"the next occurrence is found", twoHeaders, BlockIndex::tmxlt1, 128},
      {"TMbckup is not found inside TMMbckup", mmFirst, BlockIndex::tmbckup, 128},
      {"TMMbckup is not found inside TMbckup", plainFirst, BlockIndex::tmmbckup, 128},
      {"a name inside data is taken", nameInData, BlockIndex::tmxlt4, 128 + 12 - 8},
      {"empty input", {}, BlockIndex::tmxlt1, -1},
      {"name cut at the end", ascii("........TMxlt"), BlockIndex::tmxlt1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findFrom(c.bytes, c.block), c.expected);
  }
}

TEST_F(BlockFileTest, FindBlockNeverGoesBack) {
  const Bytes file = BlockFile::standard().bytes();
  // Once the search has passed the first letter of a name, that block is behind it.
  EXPECT_EQ(findFrom(file, BlockIndex::tmxlt1, 8), 0);
  EXPECT_EQ(findFrom(file, BlockIndex::tmxlt1, 9), -1);
  EXPECT_EQ(findFrom(file, BlockIndex::tmxlt2, 512 + 9), -1);
}

TEST_F(BlockFileTest, CopyingFindBlockWritesWhatItReadsAndStepsBackTogether) {
  const Bytes file = BlockFile::standard().bytes();
  {
    InputFile in = openWith(file);
    OutputFile out("out.bin");
    ASSERT_TRUE(findBlock(in, out, BlockIndex::tmxlt2));
    // The header is then copied again over its own copy.
    for (int i = 0; i < 128; ++i) out.put(in.readByte());
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(readFile("out.bin"), Bytes(file.begin(), file.begin() + 512 + 128));

  const Bytes noTmxlt4 = BlockFile::standard().without("TMxlt4").bytes();
  {
    InputFile in = openWith(noTmxlt4);
    OutputFile out("out.bin");
    EXPECT_FALSE(findBlock(in, out, BlockIndex::tmxlt4));
    ASSERT_TRUE(out.close());
  }
  // A failed search has written every byte it read.
  EXPECT_EQ(readFile("out.bin"), noTmxlt4);
}

TEST_F(BlockFileTest, RewriteHeaderStampsOnlyWhatItIsTold) {
  Block source("TMxlt1");
  for (std::size_t i = 0; i < 128; ++i) source.headerByte(i, static_cast<std::uint8_t>(0x80 + i));
  source.length(0x1234);
  const Bytes input = BlockFile().add(source).bytes();

  struct Case {
    const char* name;
    HeaderStamp stamp;
  };
  const Case cases[] = {
      {"tag only", {{1, 2, 3}, std::nullopt, std::nullopt, false, false}},
      {"length and format", {{4, 5, 6}, {{0xCB, 0x8A}}, {{2, 0}}, false, false}},
      {"version text and lead byte", {{7, 8, 9}, std::nullopt, {{1, 4}}, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::uint16_t> length;
    {
      InputFile in = openWith(input);
      OutputFile out("out.bin");
      length = rewriteHeader(in, out, c.stamp);
      ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(length, 0x1234);
    Bytes expected(input.begin(), input.begin() + 128);
    if (c.stamp.zeroLeadByte) expected[0] = 0;
    std::copy(c.stamp.tag.begin(), c.stamp.tag.end(), expected.begin() + 1);
    if (c.stamp.length)
      std::copy(c.stamp.length->begin(), c.stamp.length->end(), expected.begin() + 4);
    if (c.stamp.formatId)
      std::copy(c.stamp.formatId->begin(), c.stamp.formatId->end(), expected.begin() + 54);
    if (c.stamp.clearVersionText) std::fill(expected.begin() + 56, expected.begin() + 68, 0);
    EXPECT_EQ(readFile("out.bin"), expected);
  }
}

TEST_F(BlockFileTest, RewriteHeaderReportsAHeaderCutShort) {
  const Bytes input = BlockFile().add(Block("TMxlt1")).truncate(127).bytes();
  InputFile in = openWith(input);
  OutputFile out("out.bin");
  EXPECT_EQ(rewriteHeader(in, out, HeaderStamp{}), std::nullopt);
}

TEST_F(BlockFileTest, CopyWithFillRoundsToWholeRecords) {
  struct Case {
    std::uint32_t length;
    std::size_t written;
  };
  const Case cases[] = {{0, 0}, {1, 128}, {128, 128}, {256, 256}, {257, 384}};
  const Bytes data = patternData(400);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    {
      InputFile in = openWith(data);
      OutputFile out("out.bin");
      copyWithFill(in, out, c.length, 0xBB);
      ASSERT_TRUE(out.close());
    }
    Bytes expected(data.begin(), data.begin() + c.length);
    expected.resize(c.written, 0xBB);
    EXPECT_EQ(readFile("out.bin"), expected);
  }
}

TEST_F(BlockFileTest, FixedCountCopyReadsPastTheEndAsFF) {
  {
    InputFile in = openWith({1, 2, 3});
    OutputFile out("out.bin");
    copyWithFill(in, out, 5, 0);
    EXPECT_TRUE(in.atEnd());
    ASSERT_TRUE(out.close());
  }
  Bytes expected{1, 2, 3, 0xFF, 0xFF};
  expected.resize(128, 0);
  EXPECT_EQ(readFile("out.bin"), expected);
}

TEST_F(BlockFileTest, InsertionsCountTowardsTheLength) {
  const Bytes data = patternData(10);
  {
    InputFile in = openWith(data);
    OutputFile out("out.bin");
    static constexpr std::uint8_t kInserted[] = {0xEE, 0xEE};
    const Insertion insertions[] = {{3, kInserted}};
    copyWithInsertions(in, out, 8, insertions, false);
    EXPECT_EQ(out.position(), 128);
    ASSERT_TRUE(out.close());
  }
  Bytes expected{data[0], data[1], data[2], 0xEE, 0xEE, data[3], data[4], data[5]};
  expected.resize(128, 0);
  EXPECT_EQ(readFile("out.bin"), expected);
}

// The bytes of a small output are held until the close, so a full disk shows only there.
TEST_F(BlockFileTest, CloseReportsAFullDisk) {
  OutputFile out("full.bin");
  ASSERT_TRUE(out);
  out.putRun(0x55, 1000);
  const ArmedFault armed({io::Operation::write, 1, "full.bin", io::seam::Failure::noSpace});
  EXPECT_FALSE(out.close());
  EXPECT_TRUE(io::seam::tally().fired);
}

TEST_F(BlockFileTest, SameFileComparesTheFilesNotTheNames) {
  writeFile("a.bin", {1});
  std::filesystem::create_hard_link("a.bin", "b.bin");
  writeFile("c.bin", {1});
  EXPECT_EQ(io::sameFile("a.bin", "./a.bin"), io::Same::yes);
  EXPECT_EQ(io::sameFile("a.bin", "b.bin"), io::Same::yes);
  EXPECT_EQ(io::sameFile("a.bin", "c.bin"), io::Same::no);
  EXPECT_EQ(io::sameFile("a.bin", "missing.bin"), io::Same::no);
  EXPECT_EQ(io::sameFile("missing.bin", "a.bin"), io::Same::no);
  EXPECT_EQ(io::sameFile("missing.bin", "missing.bin"), io::Same::no);
}

// Looking at the second name's own entry first gives sameFile()'s answer, and the entry's kind.
TEST_F(BlockFileTest, SameFileTellsTheKindOfTheSecondEntry) {
  using file_type = io::Entry;
  writeFile("a.bin", {1});
  std::filesystem::create_hard_link("a.bin", "b.bin");
  writeFile("c.bin", {1});
  std::filesystem::create_symlink("a.bin", "link");
  std::filesystem::create_symlink("missing.bin", "dangling");
  std::filesystem::create_directory("dir");
  std::filesystem::create_directory_symlink("dir", "dirlink");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
    file_type kind;
  };
  const Case cases[] = {
      {"a.bin", "b.bin", true, file_type::regular},
      {"./b.bin", "a.bin", true, file_type::regular},
      {"link", "a.bin", true, file_type::regular},
      {"a.bin", "link", true, file_type::link},
      {"c.bin", "a.bin", false, file_type::regular},
      {"c.bin", "link", false, file_type::link},
      {"a.bin", "missing.bin", false, file_type::absent},
      {"a.bin", "missing.bin/x", false, file_type::absent},
      {"a.bin", "a.bin/x", false, file_type::absent},
      {"missing.bin", "a.bin", false, file_type::regular},
      {"missing.bin", "dangling", false, file_type::link},
      {"dangling", "dangling", false, file_type::link},
      {"dirlink", "dir", true, file_type::directory},
      {"dir", "dirlink", true, file_type::link},
      {"dir/.", "dir", true, file_type::directory},
      // Two names of one pipe are not compared.
      {"fifo", "fifo", false, file_type::special},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    file_type kind{};
    const io::Same same = c.same ? io::Same::yes : io::Same::no;
    EXPECT_EQ(io::sameFile(c.a, c.b, &kind), same);
    EXPECT_EQ(io::sameFile(c.a, c.b), same);
    EXPECT_EQ(kind, c.kind);
  }
}

TEST_F(BlockFileTest, CopyLengthenedCopiesExtendsWithZerosAndFills) {
  struct Case {
    const char* name;
    std::uint32_t sourceLength;
    std::uint32_t extendedLength;
    std::uint8_t fill;
    std::uint32_t written;
  };
  const Case cases[] = {
      {"zeros up to the new length, then fill", 300, 520, 0xBB, 640},
      {"a new length on a record boundary gets no fill", 100, 512, 0xBB, 512},
      {"a source as long as the new length", 520, 520, 0, 640},
      {"a longer source is copied whole", 700, 520, 0xBB, 768},
  };
  const Bytes source = patternData(800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("in.bin", source);
    std::uint32_t written = 0;
    {
      InputFile in("in.bin");
      OutputFile out("out.bin");
      written = copyLengthened(in, out, c.sourceLength, c.extendedLength, c.fill);
      ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(written, c.written);
    Bytes expected(source.begin(), source.begin() + c.sourceLength);
    if (expected.size() < c.extendedLength) expected.resize(c.extendedLength, 0);
    expected.resize(c.written, c.fill);
    EXPECT_EQ(readFile("out.bin"), expected);
  }
}

}  // namespace
}  // namespace convert::test
