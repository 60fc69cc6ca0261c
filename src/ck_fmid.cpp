#include "block_file.h"
#include "convert/convert.h"

using namespace convert;

int32_t CONVERT_CALL ck_fmid(const char* path) {
  InputFile file(path);
  if (!file) return 0;
  int high = kEndOfInput;
  for (std::size_t offset = 0; offset <= BlockHeader::formatId; ++offset) high = file.get();
  const int low = file.get();
  // Both bytes take part as signed values, so the end of input at either one gives -1.
  const auto id = static_cast<std::int16_t>(static_cast<std::int16_t>(high * 16) | low);
  // A file that fails to read (not merely ends) could not be read, as one that does not open.
  return file.close() ? id : 0;
}
