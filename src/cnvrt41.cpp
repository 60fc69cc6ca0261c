// Conversion of format 4.0 to format 4.1: ATDbckup grows from 122536 to 123200 bytes, and a run
// of 255 byte pairs fills the end of the new part.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr std::uint8_t kPair[] = {0x03, 0x22};
constexpr TailRun kTail[] = {
    {122690, 255, kPair},  // to 123199
};

constexpr BlockWalk kWalk =
    extensionWalk(kFormat41And50Tags, layouts::formatIdBytes(layouts::LayoutId::f41), {0xE1, 0x40},
                  std::nullopt, kTail);
constexpr const Lengthening& kAtd = kWalk.block(BlockIndex::atdbckup).data.lengthening;

static_assert(kAtd.extendTo == 123200);
static_assert(recordsFor(kAtd.extendTo) == 963 && 963 * kRecordSize - kAtd.extendTo == 64);
static_assert(extendsLayout(kWalk, layouts::LayoutId::f40, layouts::LayoutId::f41));
static_assert(kAtd.tailBytes() == 510);
static_assert(kTail[0].offset + kTail[0].size() == kAtd.extendTo);

}  // namespace

StepOutcome convert::steps::cnvrt41(std::span<const std::uint8_t> input, ConverterContext& context,
                                    std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrt41(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
