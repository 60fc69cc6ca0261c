// cnvrt41, cnvrt5, cnvrt6 and cnvrt61 on arbitrary sources; the first byte picks the step.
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
      {"cnvrt41", cnvrt41}, {"cnvrt5", cnvrt5}, {"cnvrt6", cnvrt6}, {"cnvrt61", cnvrt61}};
  const auto& picked = kSteps[data[0] % std::size(kSteps)];
  fuzz::checkedStep(picked.first, picked.second, 0, {data + 1, size - 1});
  return 0;
}
