// Conversion of format 5.0 to format 6.0: ATDbckup grows from 124096 to 126160 bytes; its new
// part holds a run of 1280 bytes of 0xFF and, at its end, 32 bytes of 0x63.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr TailRun kTail[] = {
    {124400, 1280, kByteOf<0xFF>},  // to 125679
    {126128, 32, kByteOf<0x63>},    // to 126159
};

constexpr std::array<std::array<std::uint8_t, 3>, kBlockCount> kTags{{
    {0x93, 0x96, 0xBC},  // TMxlt1
    {0x93, 0xEF, 0x3C},  // TMxlt2
    {0x92, 0x91, 0x74},  // TMxlt3
    {0x92, 0xE9, 0xF4},  // TMxlt4
    {0x92, 0x45, 0x6C},  // TMbckup
    {0x90, 0x20, 0x50},  // ATDbckup
    {0x94, 0x4A, 0x14},  // TMMbckup
    {0x92, 0x0C, 0xE1},  // ATDfrigi
}};

constexpr BlockWalk kWalk = extensionWalk(kTags, layouts::formatIdBytes(layouts::LayoutId::f60),
                                          {0xEC, 0xD0}, std::nullopt, kTail);
constexpr const Lengthening& kAtd = kWalk.block(BlockIndex::atdbckup).data.lengthening;

static_assert(kAtd.extendTo == 126160);
static_assert(recordsFor(kAtd.extendTo) == 986 && 986 * kRecordSize - kAtd.extendTo == 48);
static_assert(extendsLayout(kWalk, layouts::LayoutId::f50, layouts::LayoutId::f60));
static_assert(kAtd.tailBytes() == 1280 + 32);
static_assert(kTail[1].offset + kTail[1].size() == kAtd.extendTo);

}  // namespace

StepOutcome convert::steps::cnvrt6(std::span<const std::uint8_t> input, ConverterContext& context,
                                   std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrt6(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
