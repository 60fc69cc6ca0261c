// cnvrt4 on arbitrary sources; the first byte picks the typeCode.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  static constexpr std::int32_t kTypeCodes[] = {48, 49, 0, 49 + 0x10000};
  fuzz::checkedStep("cnvrt4", cnvrt4, kTypeCodes[data[0] % std::size(kTypeCodes)],
                    {data + 1, size - 1});
  return 0;
}
