// Conversion of format 4.1 to format 5.0: ATDbckup grows from 123200 to 124096 bytes; its new
// part holds 32 entries made from source bytes 7524 to 7587 and a run of 64 bytes of 0x01.
#include "convert/convert.h"
#include "extension_conversion.h"
#include "layouts.h"

using namespace convert;

namespace {

constexpr std::uint8_t kOne[] = {0x01};
constexpr TailRun kTail[] = {
    {124000, 64, kOne},  // to 124063
};

constexpr ExtensionLayout kLayout{
    .tags = kFormat41And50Tags,
    .formatId = {5, 0},
    .atdLengthBytes = {0xE4, 0xC0},
    // 32 entries of 20 bytes, 123200 to 123839: two source bytes and 18 zeros each.
    .entryRun = SourceEntryRun{.offset = 123200, .sourceOffset = 7524, .entries = 32,
                               .entrySize = 20},
    .tailRuns = kTail,
};

// The ATDbckup data length that cnvrt41 writes.
constexpr std::uint32_t kSourceLength = 123200;
static_assert(kSourceLength == layouts::fixedLength(layouts::LayoutId::f41, layouts::kAtdbckup));
static_assert(kLayout.extendedLength() == 124096);
static_assert(kLayout.atdRecords() == 970 && kLayout.atdFill() == 64);
static_assert(kLayout.tailFits(kSourceLength) && kLayout.tailBytes() == 640 + 64);
static_assert(kLayout.entryRun->offset + kLayout.entryRun->size() == 123840);
static_assert(kLayout.entryRun->sourceOffset +
                  kLayout.entryRun->entries * SourceEntryRun::kCopiedPerEntry ==
              7588);

}  // namespace

int32_t CONVERT_CALL cnvrt5(const char* srcPath, const char* dstPath, int32_t /*typeCode*/) {
  return runExtensionConversion(srcPath, dstPath, kLayout);
}
