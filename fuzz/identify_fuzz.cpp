// The identification checks and the block search on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "block_file.h"
#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace convert;
  fuzz::enterWorkDir();
  fuzz::writeInput("input.bin", {data, size});
  // The checks read their file and write nothing.
  fuzz::checkedCall({nullptr, {}}, [&] {
    ck_fmid("input.bin");
    ck_vrsn("input.bin");
    ck_pbid("input.bin");
    for (const int field : {28, 29, 30, 0}) vf_file("input.bin", field, size > 0 ? data[0] : 0);
    return 0;
  });
  InputFile in("input.bin");
  for (std::size_t i = 0; i < kBlockCount && findBlock(in, static_cast<BlockIndex>(i)); ++i) {
    in.seekBy(1);
  }
  return 0;
}
