// The restore conversions on arbitrary expanded files; the first byte sets whether the file
// counts as stored uncompressed.
#include <cstddef>
#include <cstdint>

#include "block_file.h"
#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  const std::span<const std::uint8_t> file{data + 1, size - 1};
  converterState.storedUncompressed = static_cast<std::int16_t>(data[0] & 1);
  fuzz::writeInput("decomp.0", file);
  cnvrt1("out.bin");
  fuzz::writeInput("decomp.0", file);
  cnvrt2("out.bin");
  fuzz::clearWorkDir();
  return 0;
}
