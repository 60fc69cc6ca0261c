// Conversion of format 6.0 to format 6.1: ATDbckup grows from 126160 to 127219 bytes, whose last
// three are 0xFF, 0xFF and 0x01.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr TailRun kTail[] = {
    {127216, 2, kByteOf<0xFF>},
    {127218, 1, kByteOf<0x01>},
};

constexpr std::array<std::array<std::uint8_t, 3>, kBlockCount> kTags{{
    {0x93, 0x9B, 0x1C},  // TMxlt1
    {0x93, 0xF3, 0x9C},  // TMxlt2
    {0x92, 0x95, 0xD4},  // TMxlt3
    {0x92, 0xEE, 0x54},  // TMxlt4
    {0x92, 0x49, 0xCC},  // TMbckup
    {0x90, 0x20, 0x50},  // ATDbckup
    {0x94, 0x4E, 0x74},  // TMMbckup
    {0x92, 0x11, 0x44},  // ATDfrigi
}};

constexpr BlockWalk kWalk = extensionWalk(kTags, layouts::formatIdBytes(layouts::LayoutId::f61),
                                          {0xF0, 0xF3}, std::nullopt, kTail);
constexpr const Lengthening& kAtd = kWalk.block(BlockIndex::atdbckup).data.lengthening;

static_assert(kAtd.extendTo == 127219);
static_assert(recordsFor(kAtd.extendTo) == 994 && 994 * kRecordSize - kAtd.extendTo == 13);
static_assert(extendsLayout(kWalk, layouts::LayoutId::f60, layouts::LayoutId::f61));
static_assert(kAtd.tailBytes() == 3);
static_assert(kTail[1].offset + kTail[1].size() == kAtd.extendTo);

}  // namespace

StepOutcome convert::steps::cnvrt61(std::span<const std::uint8_t> input, ConverterContext& context,
                                    std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrt61(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
