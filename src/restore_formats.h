// The two restore conversions of "decomp.0", each exported under two names: cnvrt1 and convert1
// write format 0x20, cnvrt2 and convert2 format 0x12.
#pragma once

#include <cstdint>

namespace convert {

std::int32_t restoreFormat20(const char* path);  // in cnvrt1.cpp
std::int32_t restoreFormat12(const char* path);  // in cnvrt2.cpp

}  // namespace convert
