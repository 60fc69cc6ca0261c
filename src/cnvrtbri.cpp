#include "convert/convert.h"
#include "restamp.h"
#include "steps.h"

using namespace convert;

StepOutcome convert::steps::cnvrtbri(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return restampInMemory(context, input, layouts::LayoutId::restamped2B);
}

int32_t CONVERT_CALL cnvrtbri(const char* path, int32_t fromDecomp) {
  restampFile(path, fromDecomp, layouts::LayoutId::restamped2B);
  return 0;
}
