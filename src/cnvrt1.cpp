// The restore conversion to format 0x20, and its tables. `convert1` is the same operation.
#include "convert/convert.h"
#include "layouts.h"
#include "restore.h"
#include "restore_formats.h"
#include "steps.h"

namespace convert {
namespace {

constexpr auto kFormatId = layouts::formatIdBytes(layouts::LayoutId::f20);
constexpr std::array<std::uint8_t, 2> kAtdLength{0xCB, 0x8A};  // 65536 + 0xCB8A = 117642 bytes
constexpr std::array<std::uint8_t, 2> kCreatedTmmLength{0x01, 0x01};  // 257 zero data bytes

// ---- ATDbckup insertions of the first pass.

constexpr ByteTable<16> kSixteenZeros;
constexpr ByteTable<3> kThreeZeros;

// Appended after the copied data: 705 bytes, zero but for two rows.
constexpr auto kAtdTrailer =
    ByteTable<705>()
        .row(193, {0x1A, 0x10, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x03})
        .row(225, {0xA1, 0x10, 0x01, 0x03, 0xA1, 0xA0, 0x03, 0x03, 0xA1, 0x00, 0x03, 0x02,
                   0xAA, 0x00, 0x04, 0x02, 0xA0, 0x00, 0x02, 0x01, 0x10, 0x00, 0x00, 0x01});
static_assert(kAtdTrailer.ordered() && kAtdTrailer.stated() == 13 + 24);
static_assert(kAtdTrailer[205] == 0x03 && kAtdTrailer[248] == 0x01 && kAtdTrailer[249] == 0);

// A source stored uncompressed holds 3 bytes fewer; the 3 zeros bring the count to the trailer's.
constexpr Insertion kAtdInsertions[] = {
    {26962, kSixteenZeros.bytes()},
    {116934, kThreeZeros.bytes(), true},
    {116937, kAtdTrailer.bytes()},
};
static_assert(insertionsAscend(kAtdInsertions));

// ---- Second pass: 218 single bytes of ATDbckup set to 0.

// `groupCount` groups, the first at `start` and each `groupStep` after the one before; every
// group is 6 positions 16 apart.
struct PositionGroups {
  std::uint32_t start;
  std::uint32_t groupCount;
  std::uint32_t groupStep;
  std::uint32_t size;
};
constexpr std::uint32_t kPositionStep = 16;

constexpr PositionGroups kZeroedGroups[] = {
    {10524, 16, 508, 6},  // 16 pairs of groups, 508 apart: 10524 ... 18144
    {10624, 16, 508, 6},  //   and 10624 ... 18244
    {18348, 1, 0, 6},    {18448, 1, 0, 6}, {18552, 1, 0, 6},
    {18652, 1, 0, 6},    {18752, 1, 0, 1},  // two single positions
    {18780, 1, 0, 1},
};

constexpr std::size_t kZeroedCount = 218;

constexpr std::array<Overwrite, kZeroedCount> zeroedBytes() {
  std::array<Overwrite, kZeroedCount> positions{};
  std::size_t n = 0;
  for (const PositionGroups& groups : kZeroedGroups)
    for (std::uint32_t g = 0; g < groups.groupCount; ++g)
      for (std::uint32_t p = 0; p < groups.size; ++p)
        positions.at(n++) = {groups.start + g * groups.groupStep + p * kPositionStep, 1, 0x00};
  if (n != kZeroedCount) positions = {};  // fails the checks below
  std::sort(positions.begin(), positions.end(),
            [](const Overwrite& a, const Overwrite& b) { return a.offset < b.offset; });
  return positions;
}

constexpr auto kZeroedBytes = zeroedBytes();
// The second pass tests for a position only after a copied byte: no two may be adjacent.
static_assert(stretchesAscend(kZeroedBytes, 1));
static_assert(overwrittenBytes(kZeroedBytes) == 218);
static_assert(kZeroedBytes.front().offset == 10524 && kZeroedBytes.back().offset == 18780);
static_assert(kZeroedBytes[12].offset == 11032);  // the second pair begins 508 after the first

// ---- The layout.

constexpr RestoreLayout kLayout{
    .blocks = {{
        {.tag = {0x10, 0x00, 0x02}, .formatId = kFormatId},  // TMxlt1, the fileHeader
        {.tag = {0x10, 0x6A, 0x02}},                         // TMxlt2
        {.tag = {0x16, 0x20, 0xFA}},                         // TMxlt3
        {.tag = {0x16, 0x8A, 0xFA}},                         // TMxlt4
        {.tag = {0x15, 0xCB, 0x9E}},                         // TMbckup
        {.tag = {0x14, 0x00, 0x02},                          // ATDbckup
         .lengthBytes = kAtdLength,
         .lengthBias = layouts::kEarlyBias,
         .extraLength = 16 + 3,
         .insertions = kAtdInsertions},
        {.tag = {0x10, 0xD4, 0x54}, .createdLength = kCreatedTmmLength},  // TMMbckup
        {.tag = {0x15, 0xCB, 0x8E}},                                      // ATDfrigi
    }},
    .overwrites = kZeroedBytes,
};

constexpr const RestoreBlock& kAtd = kLayout.block(BlockIndex::atdbckup);
// The dataLength of the usual source, an original file's ATDbckup.
constexpr auto kAtdInput = static_cast<std::uint16_t>(layouts::kOriginalAtd - layouts::kEarlyBias);
static_assert(planBlock(kAtd, kAtdInput, false) == CopyPlan{116921, 117642});
static_assert(planBlock(kAtd, kAtdInput - 3, true) == CopyPlan{116918, 117642});
static_assert(announcedLength(kAtd, kAtdInput) == 117642 &&
              117642 == layouts::fixedLength(layouts::LayoutId::f20, layouts::kAtdbckup));
// Accepted: from 116921 input bytes (116918 stored uncompressed) up to 117623.
static_assert(acceptsLength(kAtd, kAtdInput, false) && !acceptsLength(kAtd, kAtdInput - 1, false));
static_assert(acceptsLength(kAtd, kAtdInput - 3, true) &&
              !acceptsLength(kAtd, kAtdInput - 4, true));
static_assert(acceptsLength(kAtd, 117623 - layouts::kEarlyBias, false) &&
              !acceptsLength(kAtd, 117624 - layouts::kEarlyBias, false) &&
              !acceptsLength(kAtd, 117624 - layouts::kEarlyBias, true));

// "restore.0" is at most 577,536 bytes (seven blocks of up to 65535 data bytes and ATDbckup's
// 117642), under the output's held limit: the second pass always takes its bytes from memory.
static_assert(largestFirstPass(kLayout) <= kHeldOutputLimit);
static_assert(largestFirstPass(kLayout) == 577536);

}  // namespace

std::int32_t restoreFormat20(const char* path) {
  return restoreConversion(path, kLayout, libraryContext().state().storedUncompressed == 1);
}

StepOutcome steps::cnvrt1(std::span<const std::uint8_t> input, ConverterContext& context,
                          std::int32_t /*unused*/) {
  return restoreInMemory(context, input, kLayout, context.state().storedUncompressed == 1);
}

}  // namespace convert

int32_t CONVERT_CALL cnvrt1(const char* path) { return convert::restoreFormat20(path); }
