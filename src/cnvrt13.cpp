#include "convert/convert.h"
#include "restamp.h"

using namespace convert;

int32_t CONVERT_CALL cnvrt13(const char* path, int32_t fromDecomp) {
  restampFile(path, fromDecomp, {1, 3});  // format id 0x13
  return 0;
}
