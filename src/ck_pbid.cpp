#include "block_file.h"
#include "convert/convert.h"

using namespace convert;

int32_t CONVERT_CALL ck_pbid(const char* path) {
  InputFile file(path);
  if (!file) return 0;
  if (!file.seekTo(BlockHeader::idScanFirst)) return 0;
  for (std::size_t offset = BlockHeader::idScanFirst; offset <= BlockHeader::idScanLast; ++offset) {
    const int byte = file.get();
    // A file that fails to read (not merely ends) could not be read: the negative answer.
    if (byte == 4 || byte == 5 || byte == 7) return file.close() ? 1 : 0;
  }
  return 0;
}
