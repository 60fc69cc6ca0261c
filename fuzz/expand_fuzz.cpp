// The expanders on arbitrary bytes: the first byte picks the variant code, the rest is the file.
// The input is never deleted, and only "decomp.0" is written.
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  if (size == 0) return 0;
  fuzz::enterWorkDir();
  static constexpr std::int32_t kVariants[] = {19, 112, 128, 133, 144, 146, 0, 32};
  const std::int32_t variant = kVariants[data[0] % std::size(kVariants)];
  fuzz::writeInput("input.bin", {data + 1, size - 1});
  const fuzz::CallFiles files{nullptr, {"decomp.0"}};
  fuzz::checkedCall(files, [&] { return decomp("input.bin", variant); });
  fuzz::checkedCall(files, [] { return dec2("input.bin"); });
  fuzz::clearWorkDir();
  return 0;
}
