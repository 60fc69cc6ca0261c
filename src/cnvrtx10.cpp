// Conversion of a block file of format 7.0 to format 8.0, the first step of the x-series.
//
// Every header is restamped; the TMxlt codes 61..64 become 71..74; ATDbckup is lengthened to
// 137027 bytes with a new tail; ATDfrigi keeps only its first data byte.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

// ---- ATDbckup, format 8.0. Offsets count from the block's first data byte.

constexpr std::uint32_t kAtdDataLength = 137027;  // 0x21743
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f80, layouts::kAtdbckup));
constexpr std::uint32_t kAtdTailStart = 136952;  // where the source's data is expected to end

constexpr TailRun kAtdTail[] = {
    {kAtdTailStart, 72, kByteOf<0x00>},  // 136952..137023
    {137024, 3, kByteOf<0x01>},          // 137024..137026
};
static_assert(kAtdTail[1].offset + kAtdTail[1].size() == kAtdDataLength);

constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f80),
    .blocks = {{
        {.tag = {0x94, 0xA3, 0x74}, .data = kRenumberCodes},  // TMxlt1
        {.tag = {0x95, 0x2D, 0xBC}, .data = kRenumberCodes},  // TMxlt2
        {.tag = {0x93, 0x08, 0x84}, .data = kRenumberCodes},  // TMxlt3
        {.tag = {0x93, 0x92, 0xCC}, .data = kRenumberCodes},  // TMxlt4
        {.tag = {0x92, 0xBC, 0x7C}},                          // TMbckup
        {.tag = {0x90, 0x20, 0x50},                           // ATDbckup
         .lengthBytes = lengthBytes(0x1743),
         .data = lengthened({.extendTo = kAtdDataLength, .tail = kAtdTail})},
        {.tag = {0x95, 0xBA, 0x5C}},        // TMMbckup
        firstByteOnly({0x92, 0x37, 0x95}),  // ATDfrigi
    }},
};

static_assert(isWellFormed(kWalk));
static_assert(announcedAtdLength(kWalk) == kAtdDataLength);
static_assert(frigiTagFollowsAtd(kWalk, kAtdDataLength));
// A source that ends at the new tail, or earlier, becomes 137027 bytes and 61 of fill.
static_assert(kWalk.block(BlockIndex::atdbckup).data.lengthening.written(kAtdTailStart) ==
              kAtdDataLength);
static_assert(recordsFor(kAtdDataLength) == 1071 && 1071 * kRecordSize - kAtdDataLength == 61);

}  // namespace

StepOutcome convert::steps::cnvrtx10(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrtx10(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
