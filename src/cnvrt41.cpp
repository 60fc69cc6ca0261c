// Conversion of format 4.0 to format 4.1: ATDbckup grows from 122536 to 123200 bytes, and a run
// of 255 byte pairs fills the end of the new part.
#include "convert/convert.h"
#include "extension_conversion.h"
#include "layouts.h"

using namespace convert;

namespace {

constexpr std::uint8_t kPair[] = {0x03, 0x22};
constexpr TailRun kTail[] = {
    {122690, 255, kPair},  // to 123199
};

constexpr ExtensionLayout kLayout{
    .tags = kFormat41And50Tags,
    .formatId = {4, 1},
    .atdLengthBytes = {0xE1, 0x40},
    .entryRun = std::nullopt,
    .tailRuns = kTail,
};

// The ATDbckup data length that cnvrt4 writes.
constexpr std::uint32_t kSourceLength = 122536;
static_assert(kSourceLength == layouts::fixedLength(layouts::LayoutId::f40, layouts::kAtdbckup));
static_assert(kLayout.extendedLength() == 123200);
static_assert(kLayout.atdRecords() == 963 && kLayout.atdFill() == 64);
static_assert(kLayout.tailFits(kSourceLength) && kLayout.tailBytes() == 510);
static_assert(kTail[0].offset + kTail[0].size() == kLayout.extendedLength());

}  // namespace

int32_t CONVERT_CALL cnvrt41(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return runExtensionConversion(srcPath, dstPath, kLayout);
}
