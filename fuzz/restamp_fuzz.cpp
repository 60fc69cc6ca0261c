// The restamps on arbitrary work files, read as "decomp.0" and as "temp.0".
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  fuzz::enterWorkDir();
  fuzz::writeInput("decomp.0", {data, size});
  fuzz::writeInput("temp.0", {data, size});
  cnvrt13("out.bin", 1);
  cnvrtbri("out.bin", 0);
  fuzz::clearWorkDir();
  return 0;
}
