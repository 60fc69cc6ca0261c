#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "block_file_builder.h"
#include "convert/convert.h"
#include "work_dir.h"

namespace convert::test {
namespace {

// A header-sized file of zeros with some bytes set, cut to `size` bytes.
Bytes headerWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes,
                 std::size_t size = 128) {
  Bytes file(std::max<std::size_t>(size, 128), 0);
  for (const auto& [offset, value] : bytes) file.at(offset) = value;
  file.resize(size);
  return file;
}

Bytes headerWithText(std::size_t offset, const std::string& text, std::size_t size = 128) {
  Bytes file = headerWith({}, std::max<std::size_t>(size, offset + text.size()));
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  file.resize(size);
  return file;
}

struct Case {
  const char* name;
  Bytes file;
  int expected;
};

class IdentificationTest : public WorkDirTest {
 protected:
  template <class Check>
  void runCases(const std::vector<Case>& cases, Check check) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      writeFile("id.bin", c.file);
      EXPECT_EQ(check("id.bin"), c.expected);
      EXPECT_EQ(readFile("id.bin"), c.file) << "a check must not write";
    }
  }
};

TEST_F(IdentificationTest, FormatId) {
  runCases(
      {
          {"bytes 8 and 5", headerWith({{54, 8}, {55, 5}}), 133},
          {"bytes 2 and 11", headerWith({{54, 2}, {55, 11}}), 43},
          {"bytes 1 and 20 combine by OR", headerWith({{54, 1}, {55, 20}}), 20},
          {"largest value", headerWith({{54, 0xFF}, {55, 0xFF}}), 0xFFF},
          {"56 bytes are enough", headerWith({{54, 7}, {55, 0}}, 56), 112},
          {"55 bytes", headerWith({{54, 7}}, 55), -1},
          {"empty file", {}, -1},
      },
      [](const char* path) { return ck_fmid(path); });
}

TEST_F(IdentificationTest, VersionText) {
  runCases(
      {
          {"49.99", headerWithText(56, "49.99"), 0},
          {"50", headerWithText(56, "50"), 1},
          {"leading blanks", headerWithText(56, "  50"), 1},
          {"letters after the number", headerWithText(56, "50abc"), 1},
          {"sign and exponent", headerWithText(56, "+5e1"), 1},
          {"eleven NUL bytes", headerWith({}), 0},
          {"no number", headerWithText(56, "version 60"), 0},
          {"bytes after the eleventh are not read", headerWithText(56, std::string(11, ' ') + "50"),
           0},
          {"file ends after 51.0", headerWithText(56, "51.0", 60), 1},
          {"file ends before the text", headerWith({}, 40), 0},
          // Only decimal text is read: hexadecimal text reads as its leading 0, and the words
          // for infinity and not-a-number are no number at all.
          {"hexadecimal text", headerWithText(56, "0x50"), 0},
          {"hexadecimal with exponent", headerWithText(56, "0x1p6"), 0},
          {"infinity", headerWithText(56, "inf"), 0},
          {"infinity in capitals", headerWithText(56, " +INFINITY"), 0},
          {"a point before the digits", headerWithText(56, "+.5e2"), 1},
          {"an exponent without digits is not read", headerWithText(56, "50e+"), 1},
          {"too large for a double", headerWithText(56, "9e999"), 1},
          {"too large and negative", headerWithText(56, "-9e999"), 0},
          {"too small for a double", headerWithText(56, "9e-999"), 0},
      },
      [](const char* path) { return ck_vrsn(path); });
}

TEST_F(IdentificationTest, ProductBytes) {
  runCases(
      {
          {"7 at offset 32", headerWith({{32, 7}}), 1},
          {"4 at offset 16", headerWith({{16, 4}}), 1},
          {"5 in the middle", headerWith({{24, 5}}), 1},
          {"7 only at 33", headerWith({{33, 7}}), 0},
          {"7 only at 15", headerWith({{15, 7}}), 0},
          {"6 and 3 do not count", headerWith({{20, 6}, {21, 3}}), 0},
          {"file ends at 20", headerWith({}, 20), 0},
      },
      [](const char* path) { return ck_pbid(path); });
}

TEST_F(IdentificationTest, HeaderByte) {
  const Bytes marks = headerWith({{52, 0x11}, {53, 0x22}, {56, 0xC8}, {58, 0xFF}, {127, 0x7F}});
  struct ByteCase {
    const char* name;
    Bytes file;
    int fieldCode;
    int variantCode;
    int expected;
  };
  const ByteCase cases[] = {
      {"mark at 52 for 144", marks, 28, 144, 0x11},
      {"mark at 53 for 133", marks, 28, 133, 0x22},
      {"mark at 53 for 112", marks, 28, 112, 0x22},
      {"mark at 52 for a default code", marks, 28, 19, 0x11},
      {"byte 56 sign-extended", marks, 30, 0, -56},
      {"byte 58 of 0xFF", marks, 29, 0, -1},
      {"any other code reads byte 127", marks, 5, 0, 0x7F},
      {"only the low byte of the code counts", marks, 0x100 + 30, 0, -56},
      {"byte past the end", headerWith({}, 50), 28, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("id.bin", c.file);
    EXPECT_EQ(vf_file("id.bin", c.fieldCode, c.variantCode), c.expected);
  }
}

// A missing path, no path at all and a directory do not open as a file: 0 from every check.
TEST_F(IdentificationTest, PathsThatDoNotOpen) {
  std::filesystem::create_directory("folder");
  for (const char* path : {"missing.bin", "folder", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(path ? path : "null");
    EXPECT_EQ(ck_fmid(path), 0);
    EXPECT_EQ(ck_vrsn(path), 0);
    EXPECT_EQ(ck_pbid(path), 0);
    EXPECT_EQ(vf_file(path, 28, 0), 0);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace convert::test
