// Second stage of the conversion to format 3.0: the work file "cnvrt3.0" to the finished file.
//
// Every header is written with a lead byte of 0 and the TMbckup header goes back to its usual
// layout. ATDbckup is rebuilt to 119963 bytes: digit fields made from 16 numbers, fixed byte
// groups and a zero tail. TMMbckup's data and the whole ATDfrigi block are copied as one run of
// 640 bytes, in which ATDfrigi's length becomes 1.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "block_file.h"
#include "constant_list.h"
#include "conversion_frame.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"
#include "work_files.h"

using namespace convert;

namespace {

constexpr std::uint8_t kFillByte = 0xBB;
constexpr std::int32_t kResult = 0;  // in every case

// The blocks searched for; ATDfrigi is copied with TMMbckup's data.
constexpr std::size_t kSearchedBlocks = 7;
static_assert(static_cast<std::size_t>(BlockIndex::tmmbckup) + 1 == kSearchedBlocks);

// ---- ATDbckup.

constexpr std::array<std::uint8_t, 2> kAtdLengthBytes{0xD4, 0x9B};
constexpr std::uint32_t kAtdDataLength = 119963;
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f30, layouts::kAtdbckup));
static_assert(layouts::kEarlyBias + (kAtdLengthBytes[0] << 8 | kAtdLengthBytes[1]) ==
              kAtdDataLength);

// A digit field: a number's decimal digits as byte values, thousands first (so the first byte
// exceeds 9 for 10000 and more), then 7 bytes of 15; the number 0xFFFF gives 11 bytes of 15.
constexpr std::uint32_t kDigitFieldSize = 11;
constexpr std::uint32_t kDigitCount = 4;
constexpr std::uint8_t kNoDigit = 15;
constexpr std::uint16_t kNoNumber = 0xFFFF;

constexpr auto kBytesAt19173 =
    ByteTable<13>().row(0, {4, 0, 0, 0, 0xA1, 0xA1, 0xAA, 0, 0xAA, 0xAA, 0xA2, 1, 1});
constexpr auto kBytesAt26946 = ByteTable<85>().row(0, {3, 0, 0xA2, 0xAA}).row(84, {0x55});
constexpr auto kBytesAt27910 = ByteTable<2>();
// 2815 bytes of 0 from 117149 to the end of the data and the byte after it, but for nine bytes
// at 119954..119962.
constexpr auto kTailAt117149 =
    ByteTable<2815>().row(119954 - 117149, {5, 24, 24, 10, 10, 10, 10, 5, 5});
static_assert(117149 + kTailAt117149.size() == kAtdDataLength + 1);

// One row of the rebuild: at output offset `output` and work-file offset `work`, both counted
// from the block's first data byte, drop `dropped` work-file bytes, then write the row's content.
struct AtdRow {
  enum class Kind : std::uint8_t { copy, digitFields, bytes };
  std::uint32_t output;
  std::uint32_t work;
  std::uint32_t dropped;
  Kind kind;
  std::uint32_t count;  // bytes copied, or digit fields made
  std::span<const std::uint8_t> bytes{};

  [[nodiscard]] constexpr std::uint32_t read() const {
    const std::uint32_t content = kind == Kind::copy          ? count
                                  : kind == Kind::digitFields ? 2 * count
                                                              : 0;
    return dropped + content;
  }
  [[nodiscard]] constexpr std::uint32_t written() const {
    return kind == Kind::copy          ? count
           : kind == Kind::digitFields ? kDigitFieldSize * count
                                       : static_cast<std::uint32_t>(bytes.size());
  }
};

constexpr AtdRow copyRow(std::uint32_t output, std::uint32_t work, std::uint32_t count) {
  return {output, work, 0, AtdRow::Kind::copy, count};
}
template <std::size_t N>
constexpr AtdRow bytesRow(std::uint32_t output, std::uint32_t work, std::uint32_t dropped,
                          const ByteTable<N>& table) {
  return {output, work, dropped, AtdRow::Kind::bytes, 0, table.bytes()};
}

constexpr std::array<AtdRow, 9> kAtdRows{{
    copyRow(0, 0, 18997),
    // 16 big-endian numbers at w 18998..19029; w 18997 is dropped
    {18997, 18997, 1, AtdRow::Kind::digitFields, 16},
    bytesRow(19173, 19030, 2, kBytesAt19173),
    copyRow(19186, 19032, 7760),
    bytesRow(26946, 26792, 1, kBytesAt26946),
    copyRow(27031, 26793, 879),
    bytesRow(27910, 27672, 0, kBytesAt27910),
    copyRow(27912, 27672, 89237),
    // The byte after the 116909 remapped ones is read and dropped.
    bytesRow(117149, 116909, 1, kTailAt117149),
}};

constexpr bool rowsFollowOn(std::span<const AtdRow> rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const AtdRow& before = rows[i - 1];
    if (rows[i].output != before.output + before.written()) return false;
    if (rows[i].work != before.work + before.read()) return false;
  }
  return rows.front().output == 0 && rows.front().work == 0;
}
static_assert(rowsFollowOn(kAtdRows));
// The rebuild writes 119964 bytes, the data and one byte more, and reads the 116909 remapped
// bytes and one beyond them; 100 fill bytes complete record 938.
constexpr std::uint32_t kAtdWritten = kAtdRows.back().output + kAtdRows.back().written();
constexpr std::uint32_t kAtdRead = kAtdRows.back().work + kAtdRows.back().read();
static_assert(kAtdWritten == kAtdDataLength + 1 && kAtdRead == 116909 + 1);
static_assert(kAtdWritten + 100 == 938 * kRecordSize);

// ---- TMMbckup: its 384-byte data region, then ATDfrigi's header and data record.

constexpr std::uint32_t kTmmCopied = 640;
constexpr std::uint32_t kFrigiLengthLow = 3 * kRecordSize + BlockHeader::dataLength + 1;
constexpr std::uint8_t kFrigiLength = 1;
static_assert(kFrigiLengthLow == 389 && kTmmCopied == 5 * kRecordSize);

// ---- Passes.

void writeDigitField(OutputFile& output, std::uint16_t number) {
  if (number == kNoNumber) {
    output.putRun(kNoDigit, kDigitFieldSize);
    return;
  }
  output.put(static_cast<std::uint8_t>(number / 1000));
  output.put(static_cast<std::uint8_t>(number / 100 % 10));
  output.put(static_cast<std::uint8_t>(number / 10 % 10));
  output.put(static_cast<std::uint8_t>(number % 10));
  output.putRun(kNoDigit, kDigitFieldSize - kDigitCount);
}

void rebuildAtdbckup(InputFile& input, OutputFile& output) {
  for (const AtdRow& row : kAtdRows) {
    input.drop(row.dropped);
    switch (row.kind) {
      case AtdRow::Kind::copy:
        copyBytes(input, output, row.count);
        break;
      case AtdRow::Kind::digitFields:
        for (std::uint32_t i = 0; i < row.count; ++i) {
          const std::uint8_t high = input.readByte();
          writeDigitField(output, static_cast<std::uint16_t>(high << 8 | input.readByte()));
        }
        break;
      case AtdRow::Kind::bytes:
        output.putBytes(row.bytes);
        break;
    }
  }
  writeFill(output, kAtdWritten, kFillByte);
}

// The header as the finished file holds it, from the work file's header `w`.
HeaderBytes alignedHeader(BlockIndex block, const HeaderBytes& w) {
  HeaderBytes header = w;
  if (block == BlockIndex::tmbckup) {
    // 0, w1..w5, 0, 0, w7..w126: the name is back at byte 8; w6 and w127 are dropped.
    header.fill(0);
    std::copy(w.begin() + 1, w.begin() + 6, header.begin() + 1);
    std::copy(w.begin() + 7, w.end() - 1, header.begin() + BlockHeader::blockName);
  } else if (block == BlockIndex::atdbckup) {
    header[BlockHeader::dataLength] = kAtdLengthBytes[0];
    header[BlockHeader::dataLength + 1] = kAtdLengthBytes[1];
  }
  header[BlockHeader::leadByte] = 0;
  return header;
}

// The seven searched blocks of "cnvrt3.0", aligned; false where the input ends early.
bool alignBlocks(InputFile& input, OutputFile& output) {
  for (std::size_t i = 0; i < kSearchedBlocks; ++i) {
    const auto block = static_cast<BlockIndex>(i);
    if (!findBlock(input, block, cnvrt3BackStep(block))) return false;
    HeaderBytes header;
    if (!readHeader(input, header)) return false;
    output.putBytes(alignedHeader(block, header));

    if (block == BlockIndex::atdbckup) {
      rebuildAtdbckup(input, output);
    } else if (block == BlockIndex::tmmbckup) {
      copyBytes(input, output, kFrigiLengthLow);
      input.readByte();
      output.put(kFrigiLength);
      copyBytes(input, output, kTmmCopied - kFrigiLengthLow - 1);
    } else if (const std::uint16_t length = dataLengthOf(header); length != 0) {
      copyBytes(input, output, length);
      // The copy reads one byte ahead; the next search starts after it, which never cuts into a
      // name, since names start at header byte 7 or 8.
      input.readByte();
      writeFill(output, length, kFillByte);
    }
  }
  return true;
}

}  // namespace

StepOutcome convert::steps::algn3(std::span<const std::uint8_t> input, ConverterContext& context,
                                  std::int32_t) {
  return runInMemory(context, input, alignBlocks);
}

int32_t CONVERT_CALL algn3(const char* path) {
  runConversion(kCnvrt3WorkFile, path, alignBlocks);
  return kResult;
}
