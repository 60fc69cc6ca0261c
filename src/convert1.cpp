// The same operation as `cnvrt1`, under its second name.
#include "convert/convert.h"
#include "restore_formats.h"

int32_t CONVERT_CALL convert1(const char* path) { return convert::restoreFormat20(path); }
