// The remap file's line form, one case a row: the text of "tm_data.c" and the triples that its
// list must hold, as the line form "0x%x 0x%x %d\n" and the format's limits give them.
#include "remap_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "block_file_builder.h"
#include "fault_seam.h"
#include "work_dir.h"

namespace convert::test {
namespace {

struct Triple {
  std::uint32_t source, destination, count;
  friend bool operator==(const Triple&, const Triple&) = default;
};
using Triples = std::vector<Triple>;

void PrintTo(const Triple& t, std::ostream* os) {
  *os << "{" << t.source << ", " << t.destination << ", " << t.count << "}";
}

std::string line(std::uint32_t source, std::uint32_t destination, std::uint32_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%x 0x%x %u\n", source, destination, count);
  return text;
}

// `lines` one-byte copies from offset 0 on, each line padded in front with blanks to `width`
// characters (its line end included).
std::string oneByteCopies(std::uint32_t lines, std::size_t width) {
  std::string text;
  for (std::uint32_t k = 0; k < lines; ++k) {
    const std::string l = line(k, k, 1);
    text += std::string(width - l.size(), ' ') + l;
  }
  return text;
}
Triples oneByteTriples(std::uint32_t n) {
  Triples triples;
  for (std::uint32_t k = 0; k < n; ++k) triples.push_back({k, k, 1});
  return triples;
}

// The list, its end and the bytes read of `scanned`, read through the scanner alone, are those of
// `list`, read with its common lines in one go.
void expectSameReading(const RemapFileList& list, const RemapFileList& scanned) {
  ASSERT_EQ(scanned.triples().size(), list.triples().size());
  for (std::size_t i = 0; i < list.triples().size(); ++i) {
    const RemapTriple& a = list.triples()[i];
    const RemapTriple& b = scanned.triples()[i];
    EXPECT_TRUE(a.source == b.source && a.destination == b.destination && a.count == b.count)
        << "triple " << i;
  }
  EXPECT_EQ(scanned.endReason(), list.endReason());
  EXPECT_EQ(scanned.endLine(), list.endLine());
  EXPECT_EQ(scanned.listText().size(), list.listText().size());
  EXPECT_EQ(scanned.bytesRead(), list.bytesRead());
}

class RemapFileTest : public WorkDirTest {
 protected:
  // The triples of `text` as a file; the same text given in memory must give the same.
  Triples read(const std::string& text) {
    const Bytes bytes(text.begin(), text.end());
    writeFile("tm_data.c", bytes);
    RemapFileList list((dir() / "tm_data.c").string());
    EXPECT_TRUE(list.isOpen());
    EXPECT_FALSE(list.unreadable());
    RemapFileList given;
    given.readText(bytes);
    EXPECT_TRUE(given.isOpen());
    EXPECT_FALSE(given.unreadable());
    const auto triplesOf = [](const RemapFileList& from) {
      Triples triples;
      for (const RemapTriple& t : from.triples())
        triples.push_back({t.source, t.destination, t.count});
      return triples;
    };
    Triples triples = triplesOf(list);
    EXPECT_EQ(triplesOf(given), triples);
    RemapFileList scanned;
    scanned.readText(bytes, RemapFileList::LineReading::scannerOnly);
    expectSameReading(given, scanned);
    return triples;
  }
};

TEST_F(RemapFileTest, ReadsTheLineForm) {
  const std::string two = line(0, 0, 6) + line(6, 8, 10);
  const Triples twoTriples{{0, 0, 6}, {6, 8, 10}};
  struct Case {
    const char* name;
    std::string text;
    Triples triples;
  };
  const Case cases[] = {
      {"an empty file", "", {}},
      {"only blank lines", " \n\n\t\r\n", {}},
      {"two lines", two, twoTriples},
      {"hexadecimal digits of either case", "0xAbC 0xdEf 1\n", {{0xabc, 0xdef, 1}}},
      {"tabs and several blanks between the fields", "0x1\t \t0x2  \t3\n", {{1, 2, 3}}},
      {"white space of every kind before a line", "\n\n \t\v\f\r 0x1 0x2 3\n", {{1, 2, 3}}},
      {"blanks and a CR before the line end",
       "0x1 0x2 3 \t\r \r\n0x4 0x5 6\n",
       {{1, 2, 3}, {4, 5, 6}}},
      {"a last line with no line end", two + "0x10 0x12 2", {{0, 0, 6}, {6, 8, 10}, {16, 18, 2}}},
      {"a last line ending in CR", "0x1 0x2 3\r", {{1, 2, 3}}},
      {"a last line ending in five count digits",
       two + "0x10 0x12 00002",
       {{0, 0, 6}, {6, 8, 10}, {16, 18, 2}}},
      {"a last line ending in six count digits",
       two + "0x10 0x12 000002",
       {{0, 0, 6}, {6, 8, 10}, {16, 18, 2}}},
      {"a last line ending in blanks after the offsets", two + "0x10 0x12 ", twoTriples},
      {"leading zeros", "0x0000000000000001 0x00000002 000000003\n", {{1, 2, 3}}},
      {"four hexadecimal digits and five decimal ones", "0xfff0 0x0001 00015\n", {{0xfff0, 1, 15}}},
      {"five hexadecimal digits and six decimal ones",
       "0x0fff0 0x00001 000015\n",
       {{0xfff0, 1, 15}}},
      {"the largest offsets and count",
       "0xfffe 0x0 1\n0x0 0xfffe 1\n",
       {{0xfffe, 0, 1}, {0, 0xfffe, 1}}},
      {"a count of 65535", "0x0 0x0 65535\n", {{0, 0, 65535}}},
      // Each of these lines ends the list; the lines after it are not used.
      {"a count of 0", two + "0x20 0x20 0\n" + line(40, 40, 1), twoTriples},
      {"a count above 65535", two + "0x20 0x20 65536\n" + line(40, 40, 1), twoTriples},
      {"a count of five digits above 65535", two + "0x20 0x20 99999\n", twoTriples},
      {"a count of 20 digits", two + "0x20 0x20 99999999999999999999\n", twoTriples},
      {"a hexadecimal offset above 0xffff", two + "0x10000 0x0 1\n", twoTriples},
      {"a source reaching beyond 65535", two + "0xffff 0x0 1\n", twoTriples},
      {"a destination reaching beyond 65535", two + "0x0 0xfff0 16\n", twoTriples},
      {"a count with a plus sign", two + "0x20 0x20 +5\n", twoTriples},
      {"a count with a minus sign", two + "0x20 0x20 -5\n", twoTriples},
      {"an offset with a minus sign", two + "-0x20 0x20 5\n", twoTriples},
      {"a sign after 0x", two + "0x-20 0x20 5\n", twoTriples},
      {"an offset without 0x", two + "20 0x20 5\n", twoTriples},
      {"0x without digits", two + "0x 0x20 5\n", twoTriples},
      {"a 0 alone on a line", two + "0\n" + line(40, 40, 1), twoTriples},
      {"a 0 at the end of the file", two + "0", twoTriples},
      {"a last line cut off after 0x", two + "0x", twoTriples},
      {"an upper-case 0X", two + "0X20 0x20 5\n", twoTriples},
      {"a hexadecimal count", two + "0x20 0x20 0x5\n", twoTriples},
      {"a letter after the count", two + "0x20 0x20 5a\n", twoTriples},
      {"a fourth field", two + "0x20 0x20 5 7\n", twoTriples},
      {"a comma between the fields", two + "0x20,0x20 5\n", twoTriples},
      {"a CR between the fields", two + "0x20\r0x20 5\n", twoTriples},
      {"a triple split over two lines", two + "0x20\n0x20 5\n", twoTriples},
      {"two fields", two + "0x20 0x20\n" + line(40, 40, 1), twoTriples},
      {"a word", two + "junk\n" + line(40, 40, 1), twoTriples},
      {"a NUL byte", two + std::string(1, '\0') + line(40, 40, 1), twoTriples},
      {"a non-ASCII byte", two + "\xB5" + line(40, 40, 1), twoTriples},
      // A line takes at most 256 characters, the white space before it and its line end included.
      {"a line of 256 characters", std::string(246, ' ') + line(1, 2, 3), {{1, 2, 3}}},
      {"a line of 257 characters", std::string(247, ' ') + line(1, 2, 3), {}},
      {"blanks inside a line of 256 characters",
       "0x1" + std::string(247, ' ') + "0x2 3\n",
       {{1, 2, 3}}},
      {"blanks inside a line of 257 characters", "0x1" + std::string(248, ' ') + "0x2 3\n", {}},
      {"CRs ending a line of 256 characters",
       "0x1 0x2 3" + std::string(246, '\r') + "\n",
       {{1, 2, 3}}},
      {"CRs ending a line of 257 characters", "0x1 0x2 3" + std::string(247, '\r') + "\n", {}},
      {"blank lines and a line of 256 characters in all",
       std::string(200, '\n') + std::string(46, ' ') + line(1, 2, 3),
       {{1, 2, 3}}},
      {"blank lines and a line of 257 characters in all",
       std::string(200, '\n') + std::string(47, ' ') + line(1, 2, 3),
       {}},
      // At the end of the file the end itself takes the place of the line end.
      {"a last line of 255 characters and the end",
       std::string(246, ' ') + "0x1 0x2 3",
       {{1, 2, 3}}},
      {"a last line of 256 characters and the end", std::string(247, ' ') + "0x1 0x2 3", {}},
      {"each line counted from its own start", oneByteCopies(3, 256), oneByteTriples(3)},
      // The remap of a block writes at most 65535 bytes: 1, then 65533 zeros and 1.
      {"a remap writing 65535 bytes",
       line(0, 0, 1) + line(1, 0xfffe, 1),
       {{0, 0, 1}, {1, 0xfffe, 1}}},
      {"a remap writing 65536 bytes",
       line(0, 0, 1) + line(1, 0xfffe, 1) + line(2, 0, 1),
       {{0, 0, 1}, {1, 0xfffe, 1}}},
      {"offsets behind the copy before", two + line(2, 3, 4), {{0, 0, 6}, {6, 8, 10}, {2, 3, 4}}},
      {"more lines than the remap has passes", oneByteCopies(2370, 20), oneByteTriples(2369)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.text), c.triples);
  }
}

TEST_F(RemapFileTest, SaysWhereAndWhyItsListEnded) {
  using End = RemapFileList::End;
  const std::string two = line(0, 0, 6) + line(6, 8, 10);
  struct Case {
    const char* name;
    std::string text;
    End reason;
    std::uint32_t line;     // that ended the list
    std::size_t listBytes;  // the bytes of the list's lines
  };
  const Case cases[] = {
      {"an empty file", "", End::endOfFile, 1, 0},
      {"two lines", two, End::endOfFile, 3, two.size()},
      {"two lines and blank ones", two + "\n \n", End::endOfFile, 5, two.size()},
      {"a last line with no line end", two + "0x10 0x12 2", End::endOfFile, 4, two.size() + 11},
      {"a word", two + "junk\n" + line(40, 40, 1), End::notTriple, 3, two.size()},
      {"a word after blank lines", two + "\n\n  junk\n", End::notTriple, 5, two.size()},
      {"a NUL byte", std::string(1, '\0'), End::notTriple, 1, 0},
      {"a line of 257 characters", two + std::string(247, ' ') + line(1, 2, 3), End::tooLong, 3,
       two.size()},
      {"a count of 0", two + "0x20 0x20 0\n", End::zeroCount, 3, two.size()},
      {"a destination reaching beyond 65535", two + "0x0 0xfff0 16\n", End::outsideBlock, 3,
       two.size()},
      {"a remap writing 65536 bytes", line(0, 0, 1) + line(1, 0xfffe, 1) + line(2, 0, 1),
       End::blockFull, 3, line(0, 0, 1).size() + line(1, 0xfffe, 1).size()},
      {"more lines than the remap has passes", oneByteCopies(2370, 20), End::passes, 2370,
       2369 * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("tm_data.c", Bytes(c.text.begin(), c.text.end()));
    const RemapFileList list((dir() / "tm_data.c").string());
    EXPECT_EQ(list.endReason(), c.reason);
    EXPECT_EQ(list.endLine(), c.line);
    EXPECT_EQ(list.listText().size(), c.listBytes);
    // A file of just the list's lines gives the same list.
    const Bytes head(list.listText().begin(), list.listText().end());
    EXPECT_EQ(Bytes(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(c.listBytes)),
              head);
    writeFile("head.c", head);
    const RemapFileList again((dir() / "head.c").string());
    EXPECT_EQ(again.triples().size(), list.triples().size());
    RemapFileList scanned;
    scanned.read((dir() / "tm_data.c").string(), RemapFileList::LineReading::scannerOnly);
    expectSameReading(list, scanned);
  }
}

TEST_F(RemapFileTest, ReadsALongFileOnlyAsFarAsItsLinesCanReach) {
  // 2369 lines of at most 256 characters each: lines of 250 characters, then more than the size
  // read whole of bytes that no line takes.
  const std::string text = oneByteCopies(2369, 250) + std::string(std::size_t{1} << 20, 'z');
  ASSERT_GT(text.size(), kWholeInputLimit);
  EXPECT_EQ(read(text), oneByteTriples(2369));
}

TEST_F(RemapFileTest, ReadsTheFileOnceWhenItsLinesFillThePasses) {
  // A file whose lines give every pass a triple is read with one read, up to its size; one whose
  // lines run out is read once more, to find its end.
  const struct {
    const char* name;
    std::string text;
    std::uint64_t reads;
  } cases[] = {
      {"a line for every pass", oneByteCopies(kRemapFilePasses, 16), 1},
      {"more lines than passes", oneByteCopies(kRemapFilePasses + 5, 16), 1},
      {"fewer lines than passes", oneByteCopies(kRemapFilePasses - 1, 16), 2},
      {"an empty file", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io::seam::reset();
    (void)read(c.text);
    const io::seam::Tally tally = io::seam::tally();
    EXPECT_EQ(tally.operations[io::seam::kindIndex(io::Operation::open)], 1U);
    EXPECT_EQ(tally.operations[io::seam::kindIndex(io::Operation::read)], c.reads);
    EXPECT_EQ(tally.operations[io::seam::kindIndex(io::Operation::close)], 1U);
  }
}

}  // namespace
}  // namespace convert::test
