#include "convert/convert.h"
#include "restamp.h"
#include "steps.h"

using namespace convert;

namespace {
constexpr std::array<std::uint8_t, 2> kFormatId{1, 3};  // format id 0x13
}  // namespace

StepOutcome convert::steps::cnvrt13(std::span<const std::uint8_t> input, ConverterContext& context,
                                    std::int32_t) {
  return restampInMemory(context, input, kFormatId);
}

int32_t CONVERT_CALL cnvrt13(const char* path, int32_t fromDecomp) {
  restampFile(path, fromDecomp, kFormatId);
  return 0;
}
