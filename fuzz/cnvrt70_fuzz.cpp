// cnvrt70 on arbitrary sources.
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  fuzz::enterWorkDir();
  fuzz::writeInput("source.0", {data, size});
  cnvrt70("source.0", "result.0", 0);
  fuzz::clearWorkDir();
  return 0;
}
