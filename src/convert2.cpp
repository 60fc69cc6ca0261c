// The same operation as `cnvrt2`, under its second name.
#include "convert/convert.h"
#include "restore_formats.h"

int32_t CONVERT_CALL convert2(const char* path) { return convert::restoreFormat12(path); }
