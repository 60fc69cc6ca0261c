// Conversion of a block file of format 8.0 to format 8.5, the second step of the x-series.
//
// Every header is restamped with byte 0 written as 0; six blocks keep their data; ATDbckup is
// rebuilt from five segments of the source into 142424 bytes with new, partly preset areas;
// ATDfrigi keeps only its first data byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "block_walk.h"
#include "byte_patch.h"
#include "constant_list.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

// ---- ATDbckup. Offsets count from the block's first data byte, in the source or destination.

// The source is the 137027-byte block of format 8.0, read in full whatever its header says.
constexpr std::uint32_t kSourceAtdLength = 137027;
static_assert(kSourceAtdLength == layouts::fixedLength(layouts::LayoutId::f80, layouts::kAtdbckup));
constexpr std::uint32_t kAtdDataLength = 142424;  // 0x20000 + 0x2C58, followed by 40 bytes fill
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f85, layouts::kAtdbckup));

// The entry row of the segment table (the second, from source 11768): entries of 6 source bytes,
// each followed by seven 0x3F.
constexpr std::uint32_t kEntrySize = 6;
constexpr auto kEntryFill = ByteTable<7>().run(0, 7, 0x3F);

// Eight new records of 500 bytes, 0xFF but for 0 at record offsets 200, 304 + 16k and
// 402 + 16k (k = 0..5).
constexpr std::uint32_t kNewRecordCount = 8;
constexpr std::uint32_t kNewRecordSize = 500;
constexpr std::uint32_t kNewRecordZero = 200;
constexpr std::array<std::uint32_t, 2> kNewRecordZeroRuns{304, 402};
constexpr std::uint32_t kNewRecordZeroRunLength = 6;
constexpr std::uint32_t kNewRecordZeroStep = 16;

constexpr auto kNewRecords = [] {
  ByteTable<kNewRecordCount * kNewRecordSize> records;
  records.run(0, records.size(), 0xFF);
  for (std::uint32_t r = 0; r < kNewRecordCount; ++r) {
    const std::uint32_t base = r * kNewRecordSize;
    records.run(base + kNewRecordZero, 1, 0);
    for (const std::uint32_t first : kNewRecordZeroRuns)
      for (std::uint32_t k = 0; k < kNewRecordZeroRunLength; ++k)
        records.run(base + first + k * kNewRecordZeroStep, 1, 0);
  }
  return records;
}();

constexpr std::size_t zeroBytesIn(std::span<const std::uint8_t> bytes) {
  std::size_t zeros = 0;
  for (const std::uint8_t byte : bytes) zeros += byte == 0 ? 1 : 0;
  return zeros;
}
static_assert(zeroBytesIn(kNewRecords.bytes()) == 8 * 13);
static_assert(kNewRecords[200] == 0 && kNewRecords[384] == 0 && kNewRecords[482] == 0 &&
              kNewRecords[3999] == 0xFF && kNewRecords[7 * 500 + 402 + 80] == 0);

// The entry area: a count pair, two 16-byte entries, a closing pair. The second entry's ten
// value bytes are the source's bytes 21634..21643, written in place once the rebuild has copied
// them (they lie further on in the source).
constexpr std::uint32_t kEntryValuesOffset = 22;  // in the area
constexpr std::uint32_t kEntryValueCount = 10;
constexpr auto kEntryArea = ByteTable<36>()
                                .row(0, {0x09, 0x11})
                                .row(2, {0x00, 0x01, 0x00, 0x00})  // first entry
                                .run(6, 10, 0xFF)
                                .row(16, {0x00, 0x00})
                                .row(18, {0x03, 0x85, 0x00, 0x00})  // second entry
                                .run(kEntryValuesOffset, kEntryValueCount, 0x00)
                                .row(32, {0x00, 0x00})
                                .row(34, {0x09, 0x00});
static_assert(kEntryArea.ordered() && kEntryArea.stated() == kEntryArea.size());

constexpr ByteTable<88> kGapZeros;

// The tail area runs from destination 141711 to the end of the data; zero but for five runs.
constexpr std::uint32_t kTailAreaStart = 141711;
constexpr std::array<std::uint8_t, 14> kAtdTailBytes{0x01, 0x01, 0x01, 0x01, 0x06, 0x01, 0x01,
                                                     0x04, 0x0A, 0x02, 0x00, 0x02, 0x00, 0x01};
constexpr std::size_t inTail(std::uint32_t destination) { return destination - kTailAreaStart; }
constexpr auto kTailArea = ByteTable<kAtdDataLength - kTailAreaStart>()
                               .row(inTail(141712), kAtdTailBytes)
                               .run(inTail(141804), 6, 0x56)
                               .run(inTail(141810), 6, 0x02)
                               .run(inTail(141840), 400, 0x01)
                               .run(inTail(142320), 100, 0xFF);
static_assert(kTailArea.size() == 713);
static_assert(kTailArea.ordered() && kTailArea.stated() == 14 + 6 + 6 + 400 + 100);

// ---- The segment table: the source is copied in five rows that cover it without a gap, each
// followed by what the rebuild writes after it.

struct AtdSegment {
  std::uint32_t source;  // first source byte of the row
  std::uint32_t count;   // bytes copied; for an entry row, entries of kEntrySize bytes
  bool entries = false;  // each entry is followed by kEntryFill
  std::array<std::span<const std::uint8_t>, 2> then{};  // written after the row's bytes
};

constexpr std::array<AtdSegment, 5> kAtdSegments{{
    {0, 11768},
    {11768, 80, true},
    {12248, 8960, false, {kNewRecords.bytes(), kEntryArea.bytes()}},
    {21208, 102198, false, {kGapZeros.bytes()}},
    {123406, 13621, false, {kTailArea.bytes()}},
}};

constexpr std::uint32_t sourceBytesOf(const AtdSegment& row) {
  return row.entries ? row.count * kEntrySize : row.count;
}

// Destination offset where the row's source bytes begin (rows 0..4), or of the end (row 5).
constexpr std::uint32_t rowStart(std::size_t row) {
  std::uint32_t destination = 0;
  for (std::size_t i = 0; i < row; ++i) {
    const AtdSegment& segment = kAtdSegments[i];
    destination += sourceBytesOf(segment);
    if (segment.entries)
      destination += segment.count * static_cast<std::uint32_t>(kEntryFill.size());
    for (const auto& table : segment.then) destination += static_cast<std::uint32_t>(table.size());
  }
  return destination;
}

// Destination offset of the `table`-th table written after the row's bytes.
constexpr std::uint32_t thenStart(std::size_t row, std::size_t table) {
  std::uint32_t destination = rowStart(row) + sourceBytesOf(kAtdSegments[row]);
  for (std::size_t i = 0; i < table; ++i)
    destination += static_cast<std::uint32_t>(kAtdSegments[row].then[i].size());
  return destination;
}

// Where a source byte of a plain row lands in the destination.
constexpr std::uint32_t destinationOf(std::uint32_t source) {
  for (std::size_t row = 0; row < kAtdSegments.size(); ++row) {
    const AtdSegment& segment = kAtdSegments[row];
    if (!segment.entries && source >= segment.source && source - segment.source < segment.count)
      return rowStart(row) + (source - segment.source);
  }
  return kAtdDataLength;  // not in a plain row: fails the checks below
}

constexpr bool segmentsCoverTheSource() {
  std::uint32_t source = 0;
  for (const AtdSegment& row : kAtdSegments) {
    if (row.source != source) return false;
    source += sourceBytesOf(row);
  }
  return source == kSourceAtdLength;
}

static_assert(segmentsCoverTheSource());
static_assert(rowStart(kAtdSegments.size()) == kAtdDataLength);
static_assert(rowStart(1) == 11768 && rowStart(2) == 12808);  // 80 entries of 13 bytes
static_assert(thenStart(2, 0) == 21768);                      // the new records
static_assert(thenStart(2, 1) == 25768);                      // the entry area
static_assert(rowStart(3) == 25804 && thenStart(3, 0) == 128002);
static_assert(rowStart(4) == 128090 && thenStart(4, 0) == kTailAreaStart);

// ---- Written in place once the data is complete.

// Three copied source bytes replaced: 21628, 21629 and 21646.
constexpr BytePatch kOverwrites[] = {
    {destinationOf(21628), 0xFF},
    {destinationOf(21629), 0xFF},
    {destinationOf(21646), 0x06},
};
static_assert(kOverwrites[0].offset == 26224 && kOverwrites[2].offset == 26242);

// The second entry's values: source 21634..21643, which stay in place as well.
constexpr std::uint32_t kEntryValuesFrom = destinationOf(21634);
constexpr std::uint32_t kEntryValuesTo = thenStart(2, 1) + kEntryValuesOffset;
static_assert(kEntryValuesFrom == 26230 && destinationOf(21643) == 26239);
static_assert(kEntryValuesTo == 25790);

// Reads exactly 137027 source bytes (a byte past the end of the source is copied as 0xFF), and
// fills with zeros to a whole record.
std::optional<Result> rebuildAtdbckup(InputFile& source, OutputFile& destination,
                                      const StepContext& /*context*/) {
  for (const AtdSegment& row : kAtdSegments) {
    if (row.entries) {
      for (std::uint32_t e = 0; e < row.count; ++e) {
        copyBytes(source, destination, kEntrySize);
        destination.putBytes(kEntryFill.bytes());
      }
    } else {
      copyBytes(source, destination, row.count);
    }
    for (const auto& table : row.then) destination.putBytes(table);
  }

  if (!destination.seekBy(-static_cast<std::int64_t>(kAtdDataLength))) return std::nullopt;
  if (!applyPatches(destination, kOverwrites)) return std::nullopt;
  std::array<std::uint8_t, kEntryValueCount> values{};
  if (!readBytesAt(destination, kEntryValuesFrom, values) ||
      !writeBytesAt(destination, kEntryValuesTo, values))
    return std::nullopt;
  if (!destination.seekBy(kAtdDataLength)) return std::nullopt;
  writeFill(destination, kAtdDataLength, 0);
  return Result::done;
}

constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f85),
    .zeroLeadByte = true,
    .blocks = {{
        {.tag = {0x94, 0xB8, 0x94}},  // TMxlt1
        {.tag = {0x95, 0x42, 0xDC}},  // TMxlt2
        {.tag = {0x93, 0x1D, 0xA4}},  // TMxlt3
        {.tag = {0x93, 0xA7, 0xEC}},  // TMxlt4
        {.tag = {0x92, 0xD1, 0x9C}},  // TMbckup
        {.tag = {0x90, 0x20, 0x50},   // ATDbckup
         .lengthBytes = lengthBytes(0x2C58),
         .data = rebuiltBy(rebuildAtdbckup)},
        {.tag = {0x95, 0xCF, 0x7C}},        // TMMbckup
        firstByteOnly({0x92, 0x4C, 0xAA}),  // ATDfrigi
    }},
};

static_assert(isWellFormed(kWalk));
static_assert(announcedAtdLength(kWalk) == kAtdDataLength);
static_assert(frigiTagFollowsAtd(kWalk, kAtdDataLength));
static_assert(recordsFor(kAtdDataLength) == 1113 && 1113 * kRecordSize - kAtdDataLength == 40);

}  // namespace

StepOutcome convert::steps::cnvrtx15(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrtx15(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
