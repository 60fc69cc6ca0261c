#include "convert/convert.h"
#include "remap_file.h"

int32_t CONVERT_CALL set_remap_dir(const char* directory) {
  // A copy that cannot be made (no memory) leaves the setting as it was; the exported functions
  // never throw.
  try {
    convert::setRemapDirectory(directory);
  } catch (...) {
  }
  return 0;
}
