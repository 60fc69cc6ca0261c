// algn3 on arbitrary work files "cnvrt3.0".
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  fuzz::enterWorkDir();
  fuzz::writeInput("cnvrt3.0", {data, size});
  algn3("out.bin");
  fuzz::clearWorkDir();
  return 0;
}
