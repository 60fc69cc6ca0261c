#include "convert/convert.h"
#include "expand.h"

using namespace convert;

int32_t CONVERT_CALL decomp(const char* path, int32_t variantCode) {
  expandFile(path, decompLayout(variantCode));
  return 0;
}
