// The restore conversion to format 0x12, and its tables. `convert2` is the same operation.
#include "convert/convert.h"
#include "layouts.h"
#include "restore.h"
#include "restore_formats.h"
#include "steps.h"

namespace convert {
namespace {

constexpr auto kFormatId = layouts::formatIdBytes(layouts::LayoutId::f12);
constexpr std::array<std::uint8_t, 2> kAtdLength{0xCA, 0xDE};  // 65536 + 0xCADE = 117470 bytes
constexpr std::array<std::uint8_t, 2> kTmmLength{0x02, 0x01};  // 513 bytes

// ---- First-pass insertions.

constexpr auto kAtdMarks = ByteTable<52>().run(0, 52, 0xFF);
constexpr auto kAtdPair = ByteTable<2>().row(0, {0x00, 0x0A});

// Appended after the copied ATDbckup data; every byte is stated.
constexpr auto kAtdTrailer =
    ByteTable<495>()
        .row(0, {0x02, 0x12, 0x02, 0x12, 0x3C, 0x28, 0x5A, 0x18, 0x18, 0x0A, 0x0A, 0x0A, 0x0A, 0x05,
                 0x05, 0x01, 0x00, 0x00, 0xF0})
        .run(19, 82, 0x00)
        .run(101, 255, 0x01)
        .row(356, {0x14, 0x78})
        .run(358, 100, 0xFF)
        .row(458, {0x00, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00,
                   0x02, 0x03, 0x00, 0x00, 0x03, 0xFF, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x05,
                   0xFF, 0x00, 0x00, 0x06, 0xFF, 0x00, 0x00, 0x07, 0xFF, 0x00, 0x00});
static_assert(kAtdTrailer.ordered() && kAtdTrailer.stated() == 495);

constexpr Insertion kAtdInsertions[] = {
    {18638, kAtdMarks.bytes()},
    {27734, kAtdPair.bytes()},
    {116975, kAtdTrailer.bytes()},
};
static_assert(insertionsAscend(kAtdInsertions));

constexpr ByteTable<256> kTmmZeros;
constexpr Insertion kTmmInsertions[] = {
    {257, kTmmZeros.bytes()},
};

// ---- Second pass: stretches of ATDbckup overwritten.

// Each step starts where the one before ends where they make one stretch: 4368..5132 and
// 8762..10201.
constexpr Overwrite kSteps[] = {
    {4368, 255, 0x00}, {4623, 255, 0x00}, {4878, 255, 0x00}, {8762, 480, 0x3F},
    {9242, 960, 0x3F}, {18758, 8, 0xFF},  {18821, 1, 0x00},  {19100, 1, 0x00},
};
static_assert(kSteps[2].offset + kSteps[2].length == 5132 + 1);
static_assert(kSteps[4].offset + kSteps[4].length == 10201 + 1);

// Then 18 groups of 4 bytes from 19250: 0x02, 0x00, 0x00, and the fourth byte copied.
constexpr std::uint32_t kGroupStart = 19250;
constexpr std::uint32_t kGroupCount = 18;
constexpr std::uint32_t kGroupSize = 4;
constexpr std::size_t kStretchesPerGroup = 2;  // 0x02, then two bytes of 0x00

constexpr auto overwrites() {
  std::array<Overwrite, std::size(kSteps) + kGroupCount * kStretchesPerGroup> all{};
  std::copy(std::begin(kSteps), std::end(kSteps), all.begin());
  std::size_t n = std::size(kSteps);
  for (std::uint32_t g = 0; g < kGroupCount; ++g) {
    const std::uint32_t start = kGroupStart + g * kGroupSize;
    all[n++] = {start, 1, 0x02};
    all[n++] = {start + 1, 2, 0x00};
  }
  return all;
}

constexpr auto kOverwrites = overwrites();
// A step whose start is the end of the one before follows on at once.
static_assert(stretchesAscend(kOverwrites, 0));
static_assert(overwrittenBytes(kOverwrites) == 765 + 1440 + 8 + 1 + 1 + 18 * 3);
static_assert(kOverwrites.back().offset + kOverwrites.back().length == 19321);  // 19321 copied

// ---- The layout.

constexpr RestoreLayout kLayout{
    .blocks = {{
        {.tag = {0x10, 0x15, 0x80}, .formatId = kFormatId},  // TMxlt1, the fileHeader
        {.tag = {0x10, 0x7F, 0x80}},                         // TMxlt2
        {.tag = {0x16, 0x20, 0x4E}},                         // TMxlt3
        {.tag = {0x16, 0x8A, 0x4E}},                         // TMxlt4
        {.tag = {0x15, 0xCA, 0xF2}},                         // TMbckup
        {.tag = {0x14, 0x00, 0x02},                          // ATDbckup
         .lengthBytes = kAtdLength,
         .lengthBias = layouts::kEarlyBias,
         .extraLength = 52 + 2,
         .insertions = kAtdInsertions},
        {.tag = {0x10, 0xE9, 0x88},  // TMMbckup
         .lengthBytes = kTmmLength,
         .extraLength = 256,
         .insertions = kTmmInsertions},
        {.tag = {0x15, 0xCA, 0xE2}},  // ATDfrigi
    }},
    .overwrites = kOverwrites,
};

constexpr const RestoreBlock& kAtd = kLayout.block(BlockIndex::atdbckup);
constexpr const RestoreBlock& kTmm = kLayout.block(BlockIndex::tmmbckup);
// The dataLength of the usual source, an original file's ATDbckup.
constexpr auto kAtdInput = static_cast<std::uint16_t>(layouts::kOriginalAtd - layouts::kEarlyBias);
static_assert(planBlock(kAtd, kAtdInput, false) == CopyPlan{116921, 117470});
static_assert(announcedLength(kAtd, kAtdInput) == 117470 &&
              117470 == layouts::fixedLength(layouts::LayoutId::f12, layouts::kAtdbckup));
static_assert(planBlock(kTmm, 257, false) == CopyPlan{257, 513});
// Accepted: ATDbckup from 116921 up to 117416 input bytes, TMMbckup of exactly 257.
static_assert(acceptsLength(kAtd, kAtdInput, false) && !acceptsLength(kAtd, kAtdInput - 1, false));
static_assert(acceptsLength(kAtd, 117416 - layouts::kEarlyBias, false) &&
              !acceptsLength(kAtd, 117417 - layouts::kEarlyBias, false));
static_assert(acceptsLength(kTmm, 257, false) && !acceptsLength(kTmm, 256, false) &&
              !acceptsLength(kTmm, 258, false) && !acceptsLength(kTmm, 1, false));

// "restore.0" is at most 512,384 bytes (six blocks of up to 65535 data bytes, ATDbckup's 117470
// and TMMbckup's 513), under the output's held limit: the second pass always takes its bytes
// from memory.
static_assert(largestFirstPass(kLayout) <= kHeldOutputLimit);
static_assert(largestFirstPass(kLayout) == 512384);

}  // namespace

std::int32_t restoreFormat12(const char* path) {
  return restoreConversion(path, kLayout, false);  // no attention to storedUncompressed
}

StepOutcome steps::cnvrt2(std::span<const std::uint8_t> input, ConverterContext& context,
                          std::int32_t /*unused*/) {
  return restoreInMemory(context, input, kLayout, false);
}

}  // namespace convert

int32_t CONVERT_CALL cnvrt2(const char* path) { return convert::restoreFormat12(path); }
