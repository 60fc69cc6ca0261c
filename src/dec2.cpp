#include "convert/convert.h"
#include "expand.h"

using namespace convert;

int32_t CONVERT_CALL dec2(const char* path) {
  expandFile(path, kDec2Layout);
  return 0;
}
