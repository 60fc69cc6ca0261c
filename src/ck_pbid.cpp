#include "block_file.h"
#include "convert/convert.h"

using namespace convert;

int32_t CONVERT_CALL ck_pbid(const char* path) {
  InputFile file(path);
  if (!file) return 0;
  file.seekTo(BlockHeader::idScanFirst);
  for (std::size_t offset = BlockHeader::idScanFirst; offset <= BlockHeader::idScanLast; ++offset) {
    const int byte = file.get();
    if (byte == 4 || byte == 5 || byte == 7) return 1;
  }
  return 0;
}
