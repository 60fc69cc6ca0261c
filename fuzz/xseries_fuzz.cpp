// The x-series conversions on arbitrary sources; the first byte picks the step.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  static constexpr decltype(&cnvrtx10) kSteps[] = {cnvrtx10, cnvrtx15, cnvrtx20, cnvrtx21,
                                                   cnvrtx22};
  fuzz::writeInput("source.0", {data + 1, size - 1});
  kSteps[data[0] % std::size(kSteps)]("source.0", "result.0", 0);
  fuzz::clearWorkDir();
  return 0;
}
