#include "convert/convert.h"
#include "expand.h"
#include "steps.h"

using namespace convert;

StepOutcome convert::steps::decomp(std::span<const std::uint8_t> input, ConverterContext& context,
                                   std::int32_t variantCode) {
  return expandInMemory(context, input, decompLayout(variantCode));
}

int32_t CONVERT_CALL decomp(const char* path, int32_t variantCode) {
  expandFile(path, decompLayout(variantCode), libraryContext().state());
  return 0;
}
