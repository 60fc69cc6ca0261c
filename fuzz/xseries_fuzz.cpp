// The x-series conversions on arbitrary sources; the first byte picks the step.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  static constexpr std::pair<std::string_view, fuzz::TwoPathStep> kSteps[] = {
      {"cnvrtx10", cnvrtx10},
      {"cnvrtx15", cnvrtx15},
      {"cnvrtx20", cnvrtx20},
      {"cnvrtx21", cnvrtx21},
      {"cnvrtx22", cnvrtx22}};
  const auto& picked = kSteps[data[0] % std::size(kSteps)];
  fuzz::checkedStep(picked.first, picked.second, 0, {data + 1, size - 1});
  return 0;
}
