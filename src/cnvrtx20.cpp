// Conversion of a block file of format 8.5 to format 9.0.
//
// Every header is restamped; ATDbckup is lengthened from 142424 to 142776 bytes, the new bytes
// zero; ATDfrigi keeps only its first data byte; every other block keeps its data.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr std::uint32_t kSourceAtdLength = 142424;  // format 8.5
static_assert(kSourceAtdLength == layouts::fixedLength(layouts::LayoutId::f85, layouts::kAtdbckup));
constexpr std::uint32_t kAtdDataLength = 142776;  // 0x22DB8
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f90, layouts::kAtdbckup));

// Zero even where a longer source's copied bytes stood.
constexpr TailRun kAtdTail[] = {
    {kSourceAtdLength, 320, kByteOf<0x00>},  // 142424..142743
    {142744, 32, kByteOf<0x00>},             // 142744..142775
};
static_assert(kAtdTail[1].offset + kAtdTail[1].size() == kAtdDataLength);

constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f90),
    .blocks = {{
        {.tag = {0x94, 0xB9, 0xF8}},  // TMxlt1
        {.tag = {0x95, 0x44, 0x40}},  // TMxlt2
        {.tag = {0x93, 0x1F, 0x08}},  // TMxlt3
        {.tag = {0x93, 0xA9, 0x50}},  // TMxlt4
        {.tag = {0x92, 0xD3, 0x00}},  // TMbckup
        {.tag = {0x90, 0x20, 0x50},   // ATDbckup
         .lengthBytes = lengthBytes(0x2DB8),
         .data = lengthened({.extendTo = kAtdDataLength, .tail = kAtdTail})},
        {.tag = {0x95, 0xD0, 0xE0}},        // TMMbckup
        firstByteOnly({0x92, 0x4E, 0x0A}),  // ATDfrigi
    }},
};

static_assert(isWellFormed(kWalk));
static_assert(announcedAtdLength(kWalk) == kAtdDataLength);
static_assert(frigiTagFollowsAtd(kWalk, kAtdDataLength));
// 352 zero bytes after a format 8.5 source, then 72 of fill.
static_assert(kWalk.block(BlockIndex::atdbckup).data.lengthening.written(kSourceAtdLength) ==
              kSourceAtdLength + 352);
static_assert(recordsFor(kAtdDataLength) == 1116 && 1116 * kRecordSize - kAtdDataLength == 72);

}  // namespace

StepOutcome convert::steps::cnvrtx20(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrtx20(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
