// Conversion of a block file of format 9.1 to format 9.2, the last step of the x-series.
//
// Every header is restamped; ATDbckup gains 832 zero bytes, from 142776 to 143608; ATDfrigi
// keeps only its first data byte; every other block keeps its data.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr std::uint32_t kSourceAtdLength = 142776;  // format 9.1
static_assert(kSourceAtdLength == layouts::fixedLength(layouts::LayoutId::f91, layouts::kAtdbckup));
constexpr std::uint32_t kAtdDataLength = 143608;  // 0x230F8
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f92, layouts::kAtdbckup));
constexpr std::uint32_t kAtdZeros = 832;

constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f92),
    .blocks = {{
        {.tag = {0x94, 0xBD, 0x4C}},  // TMxlt1
        {.tag = {0x95, 0x47, 0x94}},  // TMxlt2
        {.tag = {0x93, 0x22, 0x5C}},  // TMxlt3
        {.tag = {0x93, 0xAC, 0xA4}},  // TMxlt4
        {.tag = {0x92, 0xD6, 0x40}},  // TMbckup
        {.tag = {0x90, 0x20, 0x50},   // ATDbckup
         .lengthBytes = lengthBytes(0x30F8),
         .data = lengthened({.zerosAfter = kAtdZeros})},
        {.tag = {0x95, 0xD4, 0x34}},        // TMMbckup
        firstByteOnly({0x92, 0x51, 0x4A}),  // ATDfrigi
    }},
};

static_assert(isWellFormed(kWalk));
static_assert(announcedAtdLength(kWalk) == kAtdDataLength);
static_assert(frigiTagFollowsAtd(kWalk, kAtdDataLength));
static_assert(kWalk.block(BlockIndex::atdbckup).data.lengthening.written(kSourceAtdLength) ==
              kAtdDataLength);
static_assert(recordsFor(kAtdDataLength) == 1122 && 1122 * kRecordSize - kAtdDataLength == 8);

}  // namespace

StepOutcome convert::steps::cnvrtx22(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrtx22(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
