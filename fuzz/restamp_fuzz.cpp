// The restamps on arbitrary work files, read as "decomp.0" and as "temp.0". A restamp writes the
// file header's format id and passes every block through.
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  using layouts::LayoutId;
  fuzz::enterWorkDir();
  fuzz::writeInput("decomp.0", {data, size});
  fuzz::writeInput("temp.0", {data, size});
  const blockconv::Scan source = fuzz::scanSource("decomp.0");
  if (fuzz::checkedCall({"decomp.0", {"out.bin"}}, [] { return cnvrt13("out.bin", 1); }))
    fuzz::checkLayout("out.bin", source, LayoutId::original, LayoutId::restamped13);
  if (fuzz::checkedCall({"temp.0", {"out.bin"}}, [] { return cnvrtbri("out.bin", 0); }))
    fuzz::checkLayout("out.bin", source, LayoutId::original, LayoutId::restamped2B);
  fuzz::clearWorkDir();
  return 0;
}
