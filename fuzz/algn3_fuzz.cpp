// algn3 on arbitrary work files "cnvrt3.0". A work file has no layout of the registry, so the
// layout of the result is checked where "cnvrt3.0" comes from cnvrt3 (cnvrt3_fuzz.cpp).
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  fuzz::enterWorkDir();
  fuzz::writeInput("cnvrt3.0", {data, size});
  fuzz::checkedCall({"cnvrt3.0", {"out.bin"}}, [] { return algn3("out.bin"); });
  fuzz::clearWorkDir();
  return 0;
}
