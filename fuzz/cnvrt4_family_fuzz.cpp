// cnvrt41, cnvrt5, cnvrt6 and cnvrt61 on arbitrary sources; the first byte picks the step.
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  using Step = std::int32_t (*)(const char*, const char*, std::int32_t);
  static constexpr Step kSteps[] = {cnvrt41, cnvrt5, cnvrt6, cnvrt61};
  fuzz::writeInput("source.0", {data + 1, size - 1});
  kSteps[data[0] % std::size(kSteps)]("source.0", "result.0", 0);
  fuzz::clearWorkDir();
  return 0;
}
