#include "convert/convert.h"
#include "restamp.h"
#include "steps.h"

using namespace convert;

StepOutcome convert::steps::cnvrt13(std::span<const std::uint8_t> input, ConverterContext& context,
                                    std::int32_t) {
  return restampInMemory(context, input, layouts::LayoutId::restamped13);
}

int32_t CONVERT_CALL cnvrt13(const char* path, int32_t fromDecomp) {
  restampFile(path, fromDecomp, layouts::LayoutId::restamped13);
  return 0;
}
