// cnvrt70 on arbitrary sources.
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  fuzz::enterWorkDir();
  fuzz::checkedStep("cnvrt70", cnvrt70, 0, {data, size});
  return 0;
}
