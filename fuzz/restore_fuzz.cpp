// The restore conversions on arbitrary expanded files; the first byte sets whether the file
// counts as stored uncompressed. A restore is complete when "decomp.0" is gone.
#include <cstddef>
#include <cstdint>

#include "block_file.h"
#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  using layouts::LayoutId;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  const std::span<const std::uint8_t> file{data + 1, size - 1};
  converterState.storedUncompressed = static_cast<std::int16_t>(data[0] & 1);
  const fuzz::CallFiles files{"decomp.0", {"restore.0", "out.bin"}};
  fuzz::writeInput("decomp.0", file);
  const blockconv::Scan source = fuzz::scanSource("decomp.0");
  if (fuzz::checkedCall(files, [] { return cnvrt1("out.bin"); }))
    fuzz::checkLayout("out.bin", source, LayoutId::original, LayoutId::f20);
  fuzz::writeInput("decomp.0", file);
  if (fuzz::checkedCall(files, [] { return cnvrt2("out.bin"); }))
    fuzz::checkLayout("out.bin", source, LayoutId::original, LayoutId::f12);
  fuzz::clearWorkDir();
  return 0;
}
