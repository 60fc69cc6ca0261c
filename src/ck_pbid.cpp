#include "block_file.h"
#include "convert/convert.h"
#include "header_checks.h"

using namespace convert;

bool convert::productIdMarked(InputFile& file) {
  if (!file.seekTo(BlockHeader::idScanFirst)) return false;
  for (std::size_t offset = BlockHeader::idScanFirst; offset <= BlockHeader::idScanLast; ++offset) {
    const int byte = file.get();
    // A file that fails to read (not merely ends) could not be read: the negative answer.
    if (byte == 4 || byte == 5 || byte == 7) return file.close();
  }
  return false;
}

int32_t CONVERT_CALL ck_pbid(const char* path) {
  InputFile file(path);
  return file && productIdMarked(file) ? 1 : 0;
}
