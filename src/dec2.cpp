#include "convert/convert.h"
#include "expand.h"
#include "steps.h"

using namespace convert;

StepOutcome convert::steps::dec2(std::span<const std::uint8_t> input, ConverterContext& context,
                                 std::int32_t) {
  return expandInMemory(context, input, kDec2Layout);
}

int32_t CONVERT_CALL dec2(const char* path) {
  expandFile(path, kDec2Layout, libraryContext().state());
  return 0;
}
