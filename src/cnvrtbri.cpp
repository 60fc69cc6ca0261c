#include "convert/convert.h"
#include "restamp.h"
#include "steps.h"

using namespace convert;

namespace {
constexpr std::array<std::uint8_t, 2> kFormatId{2, 11};  // format id 0x2B
}  // namespace

StepOutcome convert::steps::cnvrtbri(std::span<const std::uint8_t> input, ConverterContext& context,
                                     std::int32_t) {
  return restampInMemory(context, input, kFormatId);
}

int32_t CONVERT_CALL cnvrtbri(const char* path, int32_t fromDecomp) {
  restampFile(path, fromDecomp, kFormatId);
  return 0;
}
