// Conversion of a block file of format 6.1 to format 7.0.
//
// Every header is restamped and the fileHeader's compression mark moves from byte 52 to byte 53.
// The 354-byte records of the four TMxlt blocks are repacked into blocks of up to 100 records
// (format 6.1 holds 64 a block) and their identifiers renumbered; ATDbckup is rebuilt field by
// field; TMbckup is copied, TMMbckup widened to 403 bytes and ATDfrigi cut to one byte. Every
// fill is 0.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "atd_rebuild70.h"
#include "block_file.h"
#include "conversion_frame.h"
#include "convert/convert.h"
#include "cut_to_one_byte.h"
#include "fix_up.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr std::uint8_t kFillByte = 0;

// blockTag bytes 1..3 of each block, in blockOrder.
constexpr std::array<std::array<std::uint8_t, 3>, kBlockCount> kTags{{
    {0x94, 0x9C, 0xB4},  // TMxlt1
    {0x95, 0x26, 0xFC},  // TMxlt2
    {0x93, 0x01, 0xC4},  // TMxlt3
    {0x93, 0x8C, 0x0C},  // TMxlt4
    {0x92, 0xB5, 0xBC},  // TMbckup
    {0x90, 0x20, 0x50},  // ATDbckup
    {0x95, 0xB3, 0x9C},  // TMMbckup
    {0x92, 0x37, 0x48},  // ATDfrigi
}};

constexpr auto kFormatId = layouts::formatIdBytes(layouts::LayoutId::f70);
constexpr std::uint32_t kTmmbckupLength = 403;
static_assert(kTmmbckupLength == layouts::fixedLength(layouts::LayoutId::f70, layouts::kTmmbckup));
constexpr std::array<std::uint8_t, 2> kTmmbckupLengthBytes{0x01, 0x93};
static_assert((kTmmbckupLengthBytes[0] << 8 | kTmmbckupLengthBytes[1]) == kTmmbckupLength);

// ---- The fileHeader. Bytes 50..52 move up by one over byte 53, and byte 50 becomes 0: the
// compression mark (source byte 52) lands in byte 53, where the late-mark formats keep it.

constexpr std::size_t kMovedFirst = 50;
constexpr std::size_t kMovedCount = 3;
static_assert(kMovedFirst + kMovedCount == BlockHeader::compressionMarkLate &&
              kMovedFirst + 2 == BlockHeader::compressionMark);

void moveCompressionMark(HeaderBytes& header) {
  std::copy_backward(header.begin() + kMovedFirst, header.begin() + kMovedFirst + kMovedCount,
                     header.begin() + kMovedFirst + kMovedCount + 1);
  header[kMovedFirst] = 0;
}

HeaderStamp stampOf(BlockIndex block, std::optional<std::array<std::uint8_t, 2>> length = {}) {
  HeaderStamp stamp;
  stamp.tag = kTags[static_cast<std::size_t>(block)];
  stamp.length = length;
  return stamp;
}

// ---- TMxlt records.

constexpr std::uint32_t kSourceBlockFull = 64 * kTmxltRecordSize;  // a format 6.1 block
constexpr std::uint32_t kBlockCapacity = 100 * kTmxltRecordSize;  // TMxlt1 and TMxlt2 of format 7.0
constexpr std::uint32_t kIntoTmxlt1 = 36 * kTmxltRecordSize;      // the first records of TMxlt2
constexpr std::uint32_t kIntoTmxlt2 = 8 * kTmxltRecordSize;       // the first records of TMxlt4
static_assert(kSourceBlockFull == 22656 && kIntoTmxlt1 == 12744 && kIntoTmxlt2 == 2832);
// TMxlt1 takes a full TMxlt1 and 36 records; TMxlt2 the other 28, a full TMxlt3 and 8 records.
static_assert(kSourceBlockFull + kIntoTmxlt1 == kBlockCapacity);
static_assert(kSourceBlockFull - kIntoTmxlt1 + kSourceBlockFull + kIntoTmxlt2 == kBlockCapacity);
static_assert(kBlockCapacity <= 0xFFFF);

// The renumbering of one record: the word at 134, and 34 words at 148 + 6j.
constexpr void describeRecordFixUps(FixUpListBuilder& f) {
  f.words(FixUpRule::shiftIfNonzero, 134, 1);
  f.words(FixUpRule::shiftIfInRange, 148, 34, 6);
}
constexpr auto kCompiledRecordFixUps = compileFixUps<describeRecordFixUps>();
constexpr const auto& kRecordFixUps = kCompiledRecordFixUps.list;
static_assert(kCompiledRecordFixUps.runs.size() == 2);
static_assert(kRecordFixUps.size() == 35 && fixUpExtent(kRecordFixUps) <= kTmxltRecordSize);

// A created header: zeros but for the name, padded with two blanks to 8 bytes. Its stamp gives
// the tag and the length.
HeaderBytes createdHeader(BlockIndex block) {
  HeaderBytes header{};
  const std::string_view name = blockNameOf(block).name;
  std::fill_n(header.begin() + BlockHeader::blockName, 8, ' ');
  std::copy(name.begin(), name.end(), header.begin() + BlockHeader::blockName);
  return header;
}

// Moves the records of the four TMxlt blocks into the destination. The source's blocks fill in
// order, each full at 64 records before the next holds any; format 7.0 takes up to 100 records in
// TMxlt1 and TMxlt2 and the rest in TMxlt3, and leaves TMxlt4 empty.
//
// A source block longer than 64 records cannot come from format 6.1 and would overflow the
// repacked lengths: the pass refuses it. A block that holds records behind a block that is not
// full is taken over as it is (header, data, renumbering), so no record is left behind.
class TmxltPass {
 public:
  TmxltPass(InputFile& source, OutputFile& destination)
      : source_(source), destination_(destination) {}

  // The source stands at TMxlt1's first data byte, the destination after the new fileHeader.
  // False when the source ends in a header or in a TMxlt block's data, a block is missing or too
  // long, or the destination refused a seek.
  bool run(std::uint32_t first) {
    if (first > kSourceBlockFull || !copy(first)) return false;
    if (first < kSourceBlockFull)
      return finish(first, std::nullopt) && takeOver(BlockIndex::tmxlt2) &&
             takeOver(BlockIndex::tmxlt3) && takeOver(BlockIndex::tmxlt4);

    const std::optional<std::uint32_t> second = passOverHeader(BlockIndex::tmxlt2);
    if (!second) return false;
    if (*second <= kIntoTmxlt1) {
      // All of TMxlt2 joins TMxlt1.
      return copy(*second) && finish(first + *second, first + *second) &&
             copyHeaderAgain(BlockIndex::tmxlt2, *second, 0) && takeOver(BlockIndex::tmxlt3) &&
             takeOver(BlockIndex::tmxlt4);
    }
    // TMxlt1 is complete with 36 records of TMxlt2; TMxlt2 keeps the others and takes TMxlt3.
    if (!copy(kIntoTmxlt1) || !finish(kBlockCapacity, kBlockCapacity) ||
        !copyHeaderAgain(BlockIndex::tmxlt2, kIntoTmxlt1, std::nullopt) ||
        !source_.seekBy(kIntoTmxlt1) || !copy(*second - kIntoTmxlt1))
      return false;
    const std::optional<std::uint32_t> third = passOverHeader(BlockIndex::tmxlt3);
    if (!third || !copy(*third)) return false;
    const std::uint32_t received = *second - kIntoTmxlt1 + *third;
    if (*third < kSourceBlockFull) {
      return finish(received, received) && copyHeaderAgain(BlockIndex::tmxlt3, *third, 0) &&
             takeOver(BlockIndex::tmxlt4);
    }
    // TMxlt2 is completed from TMxlt4, whose other records make a new TMxlt3.
    const std::optional<std::uint32_t> fourth = passOverHeader(BlockIndex::tmxlt4);
    if (!fourth) return false;
    const std::uint32_t joining = std::min(*fourth, kIntoTmxlt2);
    if (!copy(joining) || !finish(received + joining, received + joining)) return false;
    writeCreatedHeader(BlockIndex::tmxlt3);
    const std::uint32_t rest = *fourth - joining;
    if (!copy(rest) || !finish(rest, rest)) return false;
    writeCreatedHeader(BlockIndex::tmxlt4);
    return true;
  }

 private:
  // Finds the block and reads its header; yields its length.
  std::optional<std::uint32_t> passOverHeader(BlockIndex block) {
    HeaderBytes header;
    if (!findBlock(source_, block) || !readHeader(source_, header)) return std::nullopt;
    const std::uint32_t length = dataLengthOf(header);
    if (length > kSourceBlockFull) return std::nullopt;
    return length;
  }

  bool copyHeader(BlockIndex block, std::optional<std::uint32_t> length) {
    std::optional<std::array<std::uint8_t, 2>> bytes;
    if (length) bytes = lengthBytes(*length);
    return rewriteHeader(source_, destination_, stampOf(block, bytes)).has_value();
  }

  // Steps the source back over `dataRead` bytes and the header before them, and copies that
  // header; the source is left at the block's first data byte.
  bool copyHeaderAgain(BlockIndex block, std::uint32_t dataRead,
                       std::optional<std::uint32_t> length) {
    return source_.seekBy(-static_cast<std::int64_t>(kRecordSize + dataRead)) &&
           copyHeader(block, length);
  }

  void writeCreatedHeader(BlockIndex block) {
    writeHeader(destination_, createdHeader(block), stampOf(block, lengthBytes(0)));
  }

  // False when the source ended first: the steps back would then miss their headers.
  bool copy(std::uint32_t count) {
    copyBytes(source_, destination_, count);
    return !source_.atEnd();
  }

  // The block's `received` data bytes stand behind the destination: fills them out to a whole
  // record, writes `length` into the header when given, and renumbers the whole records.
  bool finish(std::uint32_t received, std::optional<std::uint32_t> length) {
    const auto written = static_cast<std::int64_t>(writeFill(destination_, received, kFillByte));
    constexpr auto kLengthToData = static_cast<std::int64_t>(kRecordSize - BlockHeader::dataLength);
    if (length) {
      const std::array<std::uint8_t, 2> bytes = lengthBytes(*length);
      if (!destination_.seekBy(-(written + kLengthToData))) return false;
      destination_.put(bytes[0]);
      destination_.put(bytes[1]);
      if (!destination_.seekBy(kLengthToData - 2)) return false;
    } else if (!destination_.seekBy(-written)) {
      return false;
    }
    return applyFixUpsToRecords(destination_, kCompiledRecordFixUps, kTmxltRecordSize,
                                received / kTmxltRecordSize) &&
           destination_.seekBy(written);
  }

  // A block copied as it stands: header, data and renumbering.
  bool takeOver(BlockIndex block) {
    if (!findBlock(source_, block)) return false;
    const std::optional<std::uint16_t> length =
        rewriteHeader(source_, destination_, stampOf(block));
    return length && *length <= kSourceBlockFull && copy(*length) && finish(*length, std::nullopt);
  }

  InputFile& source_;
  OutputFile& destination_;
};

// The main run; false where the conversion stops early.
bool convertBlocks(InputFile& source, OutputFile& destination) {
  HeaderBytes fileHeader;
  if (!findBlock(source, BlockIndex::tmxlt1) || !readHeader(source, fileHeader)) return false;
  const bool compressed = fileHeader[BlockHeader::compressionMark] != 0;
  moveCompressionMark(fileHeader);
  HeaderStamp stamp = stampOf(BlockIndex::tmxlt1);
  stamp.formatId = kFormatId;
  stamp.clearVersionText = true;
  writeHeader(destination, fileHeader, stamp);
  if (!TmxltPass(source, destination).run(dataLengthOf(fileHeader))) return false;

  const auto restamp =
      [&](BlockIndex block,
          std::optional<std::array<std::uint8_t, 2>> length = {}) -> std::optional<std::uint16_t> {
    if (!findBlock(source, block)) return std::nullopt;
    return rewriteHeader(source, destination, stampOf(block, length));
  };
  // TMbckup and TMMbckup keep their data only when the file is stored uncompressed.
  const auto byteCount = [&](std::uint16_t length) -> std::uint32_t {
    return compressed ? 0 : length;
  };

  const std::optional<std::uint16_t> tmbckup = restamp(BlockIndex::tmbckup);
  if (!tmbckup) return false;
  copyWithFill(source, destination, byteCount(*tmbckup), kFillByte);

  if (!restamp(BlockIndex::atdbckup, kAtd70LengthBytes) || !rebuildAtdbckup70(source, destination))
    return false;

  // TMMbckup: its bytes, zeros up to 403 bytes, fill; a longer block keeps all its bytes.
  const std::optional<std::uint16_t> tmmbckup = restamp(BlockIndex::tmmbckup, kTmmbckupLengthBytes);
  if (!tmmbckup) return false;
  copyLengthened(source, destination, byteCount(*tmmbckup), kTmmbckupLength, kFillByte);

  return restamp(BlockIndex::atdfrigi) && cutToOneByte(source, destination, {0, 1}, kFillByte);
}

}  // namespace

StepOutcome convert::steps::cnvrt70(std::span<const std::uint8_t> input, ConverterContext& context,
                                    std::int32_t) {
  return runInMemory(context, input, convertBlocks);
}

int32_t CONVERT_CALL cnvrt70(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runConversion(srcPath, dstPath, convertBlocks));
}
