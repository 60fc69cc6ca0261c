// Conversion of a block file of format 9.0 to format 9.1.
//
// Every header is restamped; TMbckup gains 19 zero bytes and says 0x4C14 in its header;
// ATDbckup is copied for its fixed 142776 bytes; ATDfrigi keeps only its first data byte; every
// other block keeps its data.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr std::uint32_t kTmbckupDataLength = 0x4C14;  // 19476
static_assert(kTmbckupDataLength ==
              layouts::fixedLength(layouts::LayoutId::f91, layouts::kTmbckup));
constexpr std::uint32_t kTmbckupZeros = 19;
// The same length in formats 9.0 and 9.1; the header keeps the source's bytes 4..5.
constexpr std::uint32_t kAtdDataLength = 142776;
static_assert(kAtdDataLength == layouts::fixedLength(layouts::LayoutId::f91, layouts::kAtdbckup));

constexpr BlockWalk kWalk{
    .formatId = layouts::formatIdBytes(layouts::LayoutId::f91),
    .blocks = {{
        {.tag = {0x94, 0xBA, 0x0C}},  // TMxlt1
        {.tag = {0x95, 0x44, 0x54}},  // TMxlt2
        {.tag = {0x93, 0x1F, 0x1C}},  // TMxlt3
        {.tag = {0x93, 0xA9, 0x64}},  // TMxlt4
        {.tag = {0x92, 0xD3, 0x00},   // TMbckup
         .lengthBytes = lengthBytes(kTmbckupDataLength),
         .data = lengthened({.zerosAfter = kTmbckupZeros})},
        {.tag = {0x90, 0x20, 0x50},
         .data = lengthened({.copyLength = kAtdDataLength})},  // ATDbckup
        {.tag = {0x95, 0xD0, 0xF4}},                           // TMMbckup
        firstByteOnly({0x92, 0x4E, 0x0A}),                     // ATDfrigi
    }},
};

static_assert(isWellFormed(kWalk));
static_assert(frigiTagFollowsAtd(kWalk, kAtdDataLength));
static_assert(
    kWalk.block(BlockIndex::tmbckup).data.lengthening.written(kTmbckupDataLength - kTmbckupZeros) ==
    kTmbckupDataLength);
static_assert(recordsFor(kAtdDataLength) == 1116 && 1116 * kRecordSize - kAtdDataLength == 72);

}  // namespace

StepOutcome convert::steps::cnvrtx21(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrtx21(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
