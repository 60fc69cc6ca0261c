#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "block_file.h"
#include "block_file_builder.h"
#include "convert/convert.h"
#include "work_dir.h"
#include "zero_run_encoder.h"

namespace convert::test {
namespace {

constexpr std::size_t kMark = 52;
constexpr std::size_t kLateMark = 53;

Bytes repeat(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// One expander with the layout it stands for.
struct Expander {
  const char* name;
  std::function<void(const char*)> run;
  std::size_t mark;
  std::uint32_t atdBias;
  std::uint8_t fill;
};

const Expander kDecompDefault{"decomp 19", [](const char* p) { EXPECT_EQ(decomp(p, 19), 0); },
                              kMark, 0x10000, 0};
const Expander kDecompLate{"decomp 133", [](const char* p) { EXPECT_EQ(decomp(p, 133), 0); },
                           kLateMark, 0x20000, 0};
const Expander kDec2{"dec2", [](const char* p) { EXPECT_EQ(dec2(p), 0); }, kMark, 0x10000, 0xBB};

// Plain data of the kinds the code treats differently.
Bytes noZeros(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0x80 | (i % 0x7F));
  return data;
}

// Zeros at the last byte of every record, and a tail of zeros.
Bytes zerosAtRecordEnds(std::size_t size) {
  Bytes data = noZeros(size);
  for (std::size_t i = 127; i < size; i += 128) data[i] = 0;
  for (std::size_t i = size - 20; i < size; ++i) data[i] = 0;
  return data;
}

// Runs of 1, 2, 3 ... zeros between single nonzero bytes.
Bytes growingRuns(std::size_t size) {
  Bytes data;
  for (std::size_t run = 1; data.size() < size; ++run) {
    data.push_back(0x90);
    data.resize(data.size() + run, 0);
  }
  data.resize(size);
  return data;
}

// Eight blocks whose data is of every kind: zeros in long runs, at record ends, at the end,
// nothing, one zero; ATDbckup `atdBias` + 100 bytes long.
BlockFile variedPlain(std::uint32_t atdBias) {
  Bytes atd = patternData(atdBias + 100, 6);
  std::fill(atd.end() - 50, atd.end(), 0);
  return BlockFile()
      .add(Block("TMxlt1").data(patternData(300, 1)))
      .add(Block("TMxlt2").data(repeat(700, 0)))
      .add(Block("TMxlt3"))
      .add(Block("TMxlt4").data(zerosAtRecordEnds(400)))
      .add(Block("TMbckup").data(growingRuns(500)))
      .add(Block("ATDbckup").data(std::move(atd)))
      .add(Block("TMMbckup").data({0}))
      .add(Block("ATDfrigi").data(noZeros(129)));
}

BlockFile withFill(BlockFile file, std::uint8_t fill) {
  for (Block& block : file.blocks()) block.fill(fill);
  return file;
}

// The compressed form of `plain` for `expander`: mark set in the file header and, to show that
// every header's mark is cleared, in every later header too; the other one of bytes 52 and 53
// holds an ordinary value that stays.
Bytes compressedFor(const BlockFile& plain, const Expander& expander,
                    const ZeroRunForm& form = {}) {
  BlockFile file = compressed(plain, form);
  for (Block& block : file.blocks()) block.headerByte(expander.mark, 0x77);
  return file.bytes();
}

BlockFile withOrdinaryByte(BlockFile plain, const Expander& expander) {
  plain.fileHeader().headerByte(expander.mark == kMark ? kLateMark : kMark, 0x5A);
  return plain;
}

class DecompTest : public WorkDirTest {};

TEST_F(DecompTest, EncoderWritesTheShortestCode) {
  EXPECT_EQ(encodeZeroRun({7, 0, 0, 0, 0, 0, 9}), (Bytes{7, 0, 5, 9}));
  EXPECT_EQ(encodeZeroRun({7, 0, 0, 0}, {.runToEnd = ZeroRunForm::RunToEnd::fillToEnd}),
            (Bytes{7, 0, 0}));
  EXPECT_EQ(encodeZeroRun({7, 0, 0, 0}, {.runToEnd = ZeroRunForm::RunToEnd::overshoot}),
            (Bytes{7, 0, 255}));
  // Five code bytes make 3 of the 4 bytes that the short last record may make: 128 - 4 unused
  // bytes follow, and the 9 is the first byte of the next record.
  EXPECT_EQ(encodeZeroRun({7, 0, 0, 9}, {.longestCount = 1}),
            concat({{7, 0, 1, 0, 1}, repeat(124, 0xEE), {9}}));
}

// Each case is a file of one compressed TMxlt1 block whose header announces as many bytes as
// `data` holds. Its expansion stops at the search for TMxlt2, after the block.
struct CodeCase {
  const char* name;
  Bytes code;
  Bytes data;          // what the code stands for
  bool filled = true;  // false: the file ends right after the code
};

TEST_F(DecompTest, ZeroRunCode) {
  const Bytes pair01 = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  const Bytes tail = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  // Record 1: 2 code bytes make 10 zeros; record 2 ends in a zero whose count of code bytes is
  // 256; record 3 starts with a code byte.
  const Bytes recordsOfCode =
      concat({{0, 10}, repeat(126, 0x81), repeat(127, 0x82), {0}, {2, 0x83}});
  const Bytes recordsOfData =
      concat({repeat(10, 0), repeat(126, 0x81), repeat(127, 0x82), {0}, {2, 0x83}});
  const Bytes zeroAt127 = concat({repeat(127, 0x81), {0, 3}, repeat(71, 0x82)});

  const CodeCase cases[] = {
      {"a zero and its count", {7, 0, 5, 9}, {7, 0, 0, 0, 0, 0, 9}},
      {"count 1 is a single zero", concat({{5, 0, 1, 6}, noZeros(200)}),
       concat({{5, 0, 6}, noZeros(200)})},
      {"count 0 fills to the end", {5, 0, 0}, concat({{5}, repeat(9, 0)})},
      {"count 255", {0, 255, 4}, concat({repeat(255, 0), {4}})},
      {"a run past the end is cut there", {3, 0, 200}, {3, 0, 0, 0, 0}},
      {"a zero making the last byte has no count", {1, 2, 0}, {1, 2, 0}, false},
      {"a zero at byte 127 of a record stands alone", zeroAt127, zeroAt127},
      {"records count code bytes, not data bytes", recordsOfCode, recordsOfData},
      {"incompressible data: records of 128, 128 and 44 bytes", noZeros(300), noZeros(300)},
      // Whole records of code with code after them; the bytes 0xEE lie past the end of the data.
      {"a zero's count in the second half of a record",
       concat({repeat(63, 0x81), {0, 5}, repeat(100, 0x82)}),
       concat({repeat(63, 0x81), repeat(5, 0), repeat(100, 0x82)})},
      {"a count of 0 as the last byte of a record",
       concat({repeat(126, 0x81), {0, 0}, repeat(64, 0xEE)}),
       concat({repeat(126, 0x81), repeat(174, 0)})},
      {"a count of 0 as the first byte of a record's second half",
       concat({repeat(63, 0x81), {0, 0}, repeat(60, 0xEE)}),
       concat({repeat(63, 0x81), repeat(187, 0)})},
      {"a zero making the last byte inside a whole record",
       concat({{0, 100}, repeat(49, 0x81), {0}, repeat(100, 0xEE)}),
       concat({repeat(100, 0), repeat(49, 0x81), {0}})},
      {"a run past the end inside a whole record",
       concat({noZeros(20), {0, 255}, repeat(150, 0xEE)}), concat({noZeros(20), repeat(180, 0)})},
      {"literals past the end inside a whole record", concat({{0, 50}, noZeros(200)}),
       concat({repeat(50, 0), noZeros(100)})},
      {"literals up to the end before a zero inside a whole record",
       concat({{0, 50}, noZeros(100), {0, 5}, repeat(50, 0xEE)}),
       concat({repeat(50, 0), noZeros(100)})},
      {"zeros next to each other and to the ends of a record",
       concat(
           {{0, 1, 0, 3, 0, 1}, noZeros(40), {0, 2, 0, 2}, noZeros(77), {0}, {0, 4}, noZeros(50)}),
       concat({{0, 0, 0, 0, 0},
               noZeros(40),
               repeat(4, 0),
               noZeros(77),
               {0},
               repeat(4, 0),
               noZeros(50)})},
      // Record 2 may make 10 bytes; its 10 code bytes make 5, so the rest of it is passed over.
      {"the unused rest of a short last record is skipped",
       concat({repeat(128, 0x81), pair01, repeat(118, 0x99), tail}),
       concat({repeat(128, 0x81), repeat(5, 0), tail})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto length = static_cast<std::uint16_t>(c.data.size());
    Block block = Block("TMxlt1").length(length).data(c.code).headerByte(kMark, 1);
    if (!c.filled) block.noFill();
    BlockFile().add(block).writeTo("in.bin");
    EXPECT_EQ(decomp("in.bin", 19), 0);
    EXPECT_EQ(readFile("decomp.0"), BlockFile().add(Block("TMxlt1").data(c.data)).bytes());
  }
}

TEST_F(DecompTest, InputEndingInsideAHeaderOrCodeStopsThere) {
  const Bytes header = [] {
    const auto h = Block("TMxlt1").length(100).header();
    return Bytes(h.begin(), h.end());
  }();
  struct Case {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  Bytes cutHeader = header;
  cutHeader.resize(100);
  Bytes marked = header;
  marked[kMark] = 1;
  // A block of 10 bytes whose first record's code makes 5 of them, so that 118 bytes are passed
  // over; the input ends among them.
  const Bytes shortHeader = [] {
    const auto h = Block("TMxlt1").length(10).header();
    return Bytes(h.begin(), h.end());
  }();
  Bytes shortMarked = shortHeader;
  shortMarked[kMark] = 1;
  const Case cases[] = {
      {"inside the code", concat({marked, {1, 2, 3}}), concat({header, {1, 2, 3}})},
      {"at a count byte", concat({marked, {1, 0}}), concat({header, {1, 0}})},
      {"inside the header", Bytes(marked.begin(), marked.begin() + 100), cutHeader},
      {"inside the bytes a short record passes over",
       concat({shortMarked, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, repeat(50, 0x99)}),
       concat({shortHeader, repeat(5, 0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("in.bin", c.input);
    EXPECT_EQ(decomp("in.bin", 19), 0);
    EXPECT_EQ(readFile("decomp.0"), c.expected);
  }
}

TEST_F(DecompTest, RoundTripOverEveryFormAndLayout) {
  using RunToEnd = ZeroRunForm::RunToEnd;
  const std::pair<const char*, ZeroRunForm> forms[] = {
      {"shortest", {}},
      {"counts of 1", {.longestCount = 1}},
      {"counts of at most 3, count 0 before the end",
       {.longestCount = 3, .runToEnd = RunToEnd::fillToEnd}},
      {"a count past the end", {.runToEnd = RunToEnd::overshoot}},
      {"counts of 1, a count past the end", {.longestCount = 1, .runToEnd = RunToEnd::overshoot}},
  };
  for (const Expander* expander : {&kDecompDefault, &kDecompLate, &kDec2}) {
    const BlockFile plain = withOrdinaryByte(variedPlain(expander->atdBias), *expander);
    const Bytes expected = withFill(plain, expander->fill).bytes();
    for (const auto& [name, form] : forms) {
      SCOPED_TRACE(std::string(expander->name) + ", " + name);
      converterState.storedUncompressed = 1;
      writeFile("in.bin", compressedFor(plain, *expander, form));
      expander->run("in.bin");
      EXPECT_EQ(readFile("decomp.0"), expected);
      EXPECT_EQ(converterState.storedUncompressed, 0);
    }
  }
}

TEST_F(DecompTest, AtdbckupLengthCarriesTheBias) {
  struct Case {
    const Expander& expander;
    std::size_t atdLength;
  };
  for (const Case& c : {Case{kDecompDefault, 65636}, Case{kDecompLate, 131172}}) {
    SCOPED_TRACE(c.expander.name);
    BlockFile plain;
    for (const auto& block : blockOrder) plain.add(Block(std::string(block.name)));
    plain.block("ATDbckup").data(patternData(c.atdLength, 3));
    ASSERT_EQ(plain.block("ATDbckup").header()[5], 100);
    writeFile("in.bin", compressedFor(plain, c.expander));
    c.expander.run("in.bin");
    const Bytes out = readFile("decomp.0");
    // Five empty blocks, ATDbckup's header, its data and 28 bytes of fill, two empty blocks.
    ASSERT_EQ(out.size(), 8 * 128 + c.atdLength + 28);
    EXPECT_EQ(out, plain.bytes());
  }
}

TEST_F(DecompTest, Dec2DiffersOnlyInTheFillBytes) {
  const BlockFile plain = variedPlain(0x10000);
  writeFile("in.bin", compressedFor(plain, kDec2));
  decomp("in.bin", 19);
  const Bytes zeroFilled = readFile("decomp.0");
  dec2("in.bin");
  const Bytes bbFilled = readFile("decomp.0");
  ASSERT_EQ(zeroFilled.size(), bbFilled.size());

  std::size_t fillBytes = 0;
  for (const Block& block : plain.blocks())
    fillBytes += (128 - block.dataBytes().size() % 128) % 128;
  std::size_t differences = 0;
  for (std::size_t i = 0; i < zeroFilled.size(); ++i) {
    if (zeroFilled[i] == bbFilled[i]) continue;
    ++differences;
    EXPECT_EQ(zeroFilled[i], 0) << "at " << i;
    EXPECT_EQ(bbFilled[i], 0xBB) << "at " << i;
  }
  EXPECT_EQ(differences, fillBytes);
}

TEST_F(DecompTest, UncompressedFileIsCopiedFromItsFirstHeader) {
  for (const Expander* expander : {&kDecompDefault, &kDecompLate, &kDec2}) {
    SCOPED_TRACE(expander->name);
    BlockFile file = withOrdinaryByte(BlockFile::standard(expander->atdBias + 300), *expander);
    // The later headers' marks, and the data, are copied as they are.
    for (std::size_t i = 1; i < file.blocks().size(); ++i)
      file.blocks()[i].headerByte(expander->mark, 0x77);
    file.block("ATDfrigi").junkAfter({0x11, 0x22, 0x33});
    const Bytes fromHeader = file.bytes();
    file.leading({0x41, 0x42, 0x43, 0x44});
    file.writeTo("in.bin");

    converterState.storedUncompressed = 0;
    expander->run("in.bin");
    EXPECT_EQ(readFile("decomp.0"), fromHeader);
    EXPECT_EQ(converterState.storedUncompressed, 1);
  }
}

TEST_F(DecompTest, MarkPositionFollowsTheVariantCode) {
  // Byte 52 is 0 and byte 53 is not: compressed only where the mark is byte 53.
  const BlockFile plain = BlockFile::standard(0x20000 + 300);
  BlockFile marked53 = compressed(plain).compressionMark(kLateMark, 1);
  marked53.writeTo("in.bin");
  const Bytes input = marked53.bytes();
  const Bytes expanded = plain.bytes();
  for (const std::int32_t code : {112, 128, 133, 144, 145, 146, 0, 19, 20, 43, 147, -1, 0x10070}) {
    SCOPED_TRACE(code);
    const bool late = isLateMarkFormat(code);
    converterState.storedUncompressed = late ? 1 : 0;
    EXPECT_EQ(decomp("in.bin", code), 0);
    EXPECT_EQ(converterState.storedUncompressed, late ? 0 : 1);
    if (late)
      EXPECT_EQ(readFile("decomp.0"), expanded);
    else
      EXPECT_EQ(readFile("decomp.0"), input);
  }
}

TEST_F(DecompTest, MissingBlockKeepsTheBlocksBefore) {
  const BlockFile plain = BlockFile::standard();
  BlockFile input = compressed(plain).without("TMxlt3").compressionMark(kMark, 1);
  input.writeTo("in.bin");
  EXPECT_EQ(decomp("in.bin", 19), 0);
  const BlockFile firstTwo = BlockFile().add(plain.blocks()[0]).add(plain.blocks()[1]);
  EXPECT_EQ(readFile("decomp.0"), firstTwo.bytes());
}

TEST_F(DecompTest, LaterExpansionClearsStoredUncompressed) {
  const BlockFile plain = BlockFile::standard();
  plain.writeTo("stored.bin");
  BlockFile(compressed(plain)).compressionMark(kMark, 1).writeTo("packed.bin");

  decomp("stored.bin", 19);
  EXPECT_EQ(converterState.storedUncompressed, 1);
  decomp("missing.bin", 19);  // expands nothing, so says nothing
  EXPECT_EQ(converterState.storedUncompressed, 1);
  dec2("packed.bin");
  EXPECT_EQ(converterState.storedUncompressed, 0);
  EXPECT_EQ(readFile("decomp.0"), withFill(plain, 0xBB).bytes());
}

TEST_F(DecompTest, FilesThatDoNotOpen) {
  const Bytes before = {1, 2, 3};
  writeFile("decomp.0", before);
  EXPECT_EQ(decomp("missing.bin", 19), 0);
  EXPECT_EQ(dec2("missing.bin"), 0);
  EXPECT_EQ(decomp(nullptr, 19), 0);
  EXPECT_EQ(readFile("decomp.0"), before) << "an input that does not open leaves decomp.0";

  // The work file itself as the input would be emptied before it is read.
  const Bytes stored = BlockFile::standard().bytes();
  writeFile("decomp.0", stored);
  EXPECT_EQ(decomp("decomp.0", 19), 0);
  EXPECT_EQ(dec2("./decomp.0"), 0);
  EXPECT_EQ(readFile("decomp.0"), stored);
  EXPECT_EQ(converterState.storedUncompressed, 0);

  std::filesystem::remove("decomp.0");
  std::filesystem::create_directory("decomp.0");
  writeFile("in.bin", stored);
  EXPECT_EQ(decomp("in.bin", 19), 0);
  EXPECT_EQ(readFile("in.bin"), stored);
}

}  // namespace
}  // namespace convert::test
