#include "convert/convert.h"
#include "restamp.h"

using namespace convert;

int32_t CONVERT_CALL cnvrtbri(const char* path, int32_t fromDecomp) {
  restampFile(path, fromDecomp, {2, 11});  // format id 0x2B
  return 0;
}
