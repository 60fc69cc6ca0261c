// Conversion of format 4.1 to format 5.0: ATDbckup grows from 123200 to 124096 bytes; its new
// part holds 32 entries made from source bytes 7524 to 7587 and a run of 64 bytes of 0x01.
#include "block_walk.h"
#include "convert/convert.h"
#include "layouts.h"
#include "steps.h"

using namespace convert;

namespace {

constexpr TailRun kTail[] = {
    {124000, 64, kByteOf<0x01>},  // to 124063
};

// 32 entries of 20 bytes, 123200 to 123839: two source bytes and 18 zeros each.
constexpr SourceEntryRun kEntryRun{
    .offset = 123200, .sourceOffset = 7524, .entries = 32, .entrySize = 20};

constexpr BlockWalk kWalk =
    extensionWalk(kFormat41And50Tags, layouts::formatIdBytes(layouts::LayoutId::f50), {0xE4, 0xC0},
                  kEntryRun, kTail);
constexpr const Lengthening& kAtd = kWalk.block(BlockIndex::atdbckup).data.lengthening;

static_assert(kAtd.extendTo == 124096);
static_assert(recordsFor(kAtd.extendTo) == 970 && 970 * kRecordSize - kAtd.extendTo == 64);
static_assert(extendsLayout(kWalk, layouts::LayoutId::f41, layouts::LayoutId::f50));
static_assert(kAtd.tailBytes() == 640 + 64);
static_assert(kEntryRun.offset + kEntryRun.size() == 123840);
static_assert(kEntryRun.sourceOffset + kEntryRun.entries * SourceEntryRun::kCopiedPerEntry == 7588);

}  // namespace

StepOutcome convert::steps::cnvrt5(std::span<const std::uint8_t> input, ConverterContext& context,
                                   std::int32_t) {
  return walkInMemory(context, input, kWalk, 0);
}

int32_t CONVERT_CALL cnvrt5(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return exportedValue(runBlockWalk(srcPath, dstPath, kWalk, 0));
}
